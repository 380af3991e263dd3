"""The program under Wine, end to end, as an administrator's tool starts it:
with /quiet its standard output is a file and nobody is at the screen; with
/detect it only looks. Run under a virtual display (ctest wraps this in
xvfb-run -a): a box shown by mistake would wait there, and the run would time
out instead of passing.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from sweep_run import (NOT_FOUND, PrefixTestCase, as_text, contents, exe_path, exists,
                       fixture_bytes, found, not_removed, place, removed, report_start,
                       run_with_box, running_paths, terminated, windows_path)

IEXPLORER = "C:\\windows\\IEXPLORER.EXE"
DIRECTX = "C:\\Program Files\\DirectX\\directx.exe"
UPDATER = "C:\\users\\Public\\d\\updater.exe"

# Longer than any sweep here takes; a box would wait for ever.
NO_BOX_TIMEOUT = 90


class QuietRun:
    """One run of a program with arguments and its standard output a file."""

    def __init__(self, prefix, program, *arguments):
        with tempfile.TemporaryDirectory(prefix="quiet-") as folder:
            output = os.path.join(folder, "report.txt")
            with open(output, "wb") as stdout:
                process = subprocess.run(["wine", program, *arguments], env=prefix.env,
                                         stdin=subprocess.DEVNULL, stdout=stdout,
                                         stderr=subprocess.DEVNULL, timeout=NO_BOX_TIMEOUT)
            with open(output, "rb") as f:
                self.output = f.read()
        self.exit_code = process.returncode


class Quiet(PrefixTestCase):
    prefix_name = "e2e-unattended"

    def quiet_run(self, *arguments, program=None):
        return QuietRun(self.prefix, program or self.program, *arguments)

    def place(self, path, fixture, read_only=False):
        self.placed.append(path)
        place(self.prefix, path, fixture, read_only)

    def test_clean_system_writes_banner_and_not_found_line_and_exits_0(self):
        run = self.quiet_run("/quiet", program=exe_path("smartkiller-sweep.exe"))
        self.assertEqual(as_text(run.output), as_text(report_start() + NOT_FOUND))
        self.assertEqual(run.exit_code, 0)

    def test_match_removed_exits_2(self):
        self.place(IEXPLORER, "threat_a")
        run = self.quiet_run("/Q")
        self.assertEqual(as_text(run.output), as_text(report_start() + removed("C:\\WINDOWS\\IEXPLORER.EXE")))
        self.assertEqual(run.exit_code, 2)
        self.assertFalse(exists(self.prefix, IEXPLORER))

    def test_read_only_match_is_removed_and_exits_2(self):
        self.place(IEXPLORER, "threat_a", read_only=True)
        run = self.quiet_run("-quiet")
        self.assertEqual(as_text(run.output),
                         as_text(report_start() + removed("C:\\WINDOWS\\IEXPLORER.EXE")))
        self.assertEqual(run.exit_code, 2)
        self.assertFalse(exists(self.prefix, IEXPLORER))

    def test_match_held_without_delete_sharing_exits_3(self):
        self.place(IEXPLORER, "threat_a")
        holder = subprocess.Popen(["wine", exe_path("file_holder.exe"), windows_path(self.prefix.host_path(IEXPLORER)),
                                   "readwrite"], env=self.prefix.env, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            self.assertEqual(holder.stdout.readline().decode().strip(), "ready")
            run = self.quiet_run("-quiet")
        finally:
            holder.stdin.close()
            holder.wait(timeout=150)
            holder.stdout.close()
        self.assertEqual(as_text(run.output),
                         as_text(report_start() + not_removed("C:\\WINDOWS\\IEXPLORER.EXE")))
        self.assertEqual(run.exit_code, 3)
        self.assertTrue(exists(self.prefix, IEXPLORER))

    def test_unknown_argument_deletes_nothing_and_exits_87(self):
        self.place(IEXPLORER, "threat_a")
        run = self.quiet_run("/quiet", "/force")
        self.assertEqual(run.exit_code, 87)
        self.assertTrue(run.output.startswith(report_start()), run.output)
        self.assertIn(b'Argument not understood: "/force"\r\n', run.output)
        self.assertIn(b"/detect", run.output)
        self.assertEqual(contents(self.prefix, IEXPLORER), fixture_bytes("threat_a"))


LOG = "C:\\logs\\sweep.log"
# A log block: its start line, the Report, and its end line.
BLOCK = re.compile(rb"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ) (\S+) SmartKiller Sweep [0-9.]+ "
                   rb"started, arguments: ([^\r\n]*)\r\n(.*?)"
                   rb"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ) exit code (\d+)\r\n", re.DOTALL)


class Log(PrefixTestCase):
    """/log FILE under Wine: appended to, never written through a link, and
    written line by line as the run goes."""

    prefix_name = "e2e-log"

    def place(self, path, fixture, read_only=False):
        self.placed.append(path)
        place(self.prefix, path, fixture, read_only)

    def log_host_path(self, remove_after=True):
        host = self.prefix.host_path(LOG)
        os.makedirs(os.path.dirname(host), exist_ok=True)
        if remove_after:
            self.placed.append(LOG)
        return host

    def test_two_runs_append_two_blocks_and_keep_the_first(self):
        host = self.log_host_path()
        self.place(IEXPLORER, "threat_a")
        first = QuietRun(self.prefix, self.program, "/quiet", "/log", LOG)
        second = QuietRun(self.prefix, self.program, "/q", "/LOG:" + LOG)

        first_report = report_start() + removed("C:\\WINDOWS\\IEXPLORER.EXE")
        self.assertEqual((first.exit_code, as_text(first.output)), (2, as_text(first_report)))
        self.assertEqual((second.exit_code, as_text(second.output)),
                         (0, as_text(report_start() + NOT_FOUND)))
        with open(host, "rb") as f:
            log = f.read()
        blocks = [match.groups() for match in BLOCK.finditer(log)]
        self.assertEqual(b"".join(m.group(0) for m in BLOCK.finditer(log)), log, log)
        self.assertEqual(len(blocks), 2, log)
        self.assertEqual(blocks[0][2:4], (b"/quiet /log " + LOG.encode(), first_report))
        self.assertEqual(blocks[0][5], b"2")
        self.assertEqual(blocks[1][2:4], (b"/q /LOG:" + LOG.encode(), report_start() + NOT_FOUND))
        self.assertEqual(blocks[1][5], b"0")
        self.assertLessEqual(blocks[0][0], blocks[0][4])
        self.assertLessEqual(blocks[0][4], blocks[1][0])
        computer = self.prefix.run("cmd", ["/c", "echo", "%COMPUTERNAME%"], check=True)
        self.assertEqual(blocks[0][1], computer.stdout.strip())

    def test_a_log_that_is_a_link_to_another_file_is_refused_and_that_file_unchanged(self):
        host = self.log_host_path()
        target = os.path.join(os.path.dirname(host), "important.txt")
        with open(target, "wb") as f:
            f.write(b"keep me\r\n")
        os.symlink(target, host)
        self.addCleanup(os.remove, target)
        self.place(IEXPLORER, "threat_a")

        run = QuietRun(self.prefix, self.program, "/quiet", "/log", LOG)

        self.assertEqual(run.exit_code, 2)
        self.assertFalse(exists(self.prefix, IEXPLORER))
        self.assertTrue(run.output.startswith(report_start() + removed("C:\\WINDOWS\\IEXPLORER.EXE")),
                        run.output)
        last = run.output.split(b"\r\n")[-2]
        self.assertTrue(last.startswith(b'The log "' + LOG.encode() + b'" could not be written: '),
                        run.output)
        self.assertIn(b"important.txt", last)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"keep me\r\n")
        self.assertTrue(os.path.islink(host))

    def test_a_log_that_is_a_link_leading_nowhere_is_refused_and_creates_nothing(self):
        host = self.log_host_path(remove_after=False)
        target = os.path.join(os.path.dirname(host), "nowhere.txt")
        os.symlink(target, host)
        self.addCleanup(os.remove, host)
        self.addCleanup(lambda: os.path.lexists(target) and os.remove(target))
        self.place(IEXPLORER, "threat_a")

        run = QuietRun(self.prefix, self.program, "/quiet", "/log", LOG)

        self.assertEqual(run.exit_code, 2)
        self.assertFalse(exists(self.prefix, IEXPLORER))
        # Not there to open, and a name that is there for CREATE_NEW.
        self.assertEqual(as_text(run.output),
                         as_text(report_start() + removed("C:\\WINDOWS\\IEXPLORER.EXE") +
                                 b'The log "' + LOG.encode() + b'" could not be written: '
                                 b"Windows error 80.\r\n"))
        self.assertFalse(os.path.lexists(target))
        self.assertTrue(os.path.islink(host))

    def test_a_log_that_is_a_folder_is_refused_and_the_removal_goes_on(self):
        host = self.log_host_path(remove_after=False)
        os.makedirs(host)
        self.addCleanup(os.rmdir, host)
        self.place(IEXPLORER, "threat_a")

        run = QuietRun(self.prefix, self.program, "/quiet", "/log", LOG)

        self.assertEqual(run.exit_code, 2)
        self.assertFalse(exists(self.prefix, IEXPLORER))
        self.assertEqual(as_text(run.output),
                         as_text(report_start() + removed("C:\\WINDOWS\\IEXPLORER.EXE") +
                                 b'The log "' + LOG.encode() + b'" could not be written: '
                                 b"Windows error 5.\r\n"))

    def test_a_log_through_a_folder_link_is_refused_before_anything_is_created(self):
        # A folder a standard user made, with a link in it to the system folder.
        mine = self.prefix.host_path("C:\\users\\Public\\mine")
        os.makedirs(mine, exist_ok=True)
        self.addCleanup(shutil.rmtree, mine, True)
        system32 = self.prefix.host_path("C:\\windows\\system32")
        os.symlink(system32, os.path.join(mine, "sys"))
        log = "C:\\users\\Public\\mine\\sys\\evil.dll"
        self.place(IEXPLORER, "threat_a")

        run = QuietRun(self.prefix, self.program, "/quiet", "/log", log)

        self.assertEqual(run.exit_code, 2)
        self.assertEqual(as_text(run.output),
                         as_text(report_start() + removed("C:\\WINDOWS\\IEXPLORER.EXE") +
                                 b'The log "' + log.encode() + b'" could not be written: '
                                 b"a folder on its way is a symbolic link or junction, refused.\r\n"))
        self.assertFalse(os.path.lexists(os.path.join(system32, "evil.dll")))

    def test_a_log_named_with_a_prefix_is_the_path_it_names(self):
        host = self.log_host_path()
        self.place(IEXPLORER, "threat_a")
        for log in ("\\\\?\\C:\\logs\\sweep.log", "\\\\.\\C:\\logs\\sweep.log"):
            with self.subTest(log=log):
                self.place(IEXPLORER, "threat_a")
                run = QuietRun(self.prefix, self.program, "/quiet", "/log", log)
                report = report_start() + removed("C:\\WINDOWS\\IEXPLORER.EXE")
                self.assertEqual((run.exit_code, as_text(run.output)), (2, as_text(report)))
        with open(host, "rb") as f:
            blocks = [match.groups() for match in BLOCK.finditer(f.read())]
        self.assertEqual([(block[2], block[5]) for block in blocks],
                         [(b"/quiet /log \\\\?\\C:\\logs\\sweep.log", b"2"),
                          (b"/quiet /log \\\\.\\C:\\logs\\sweep.log", b"2")])

    def test_a_log_named_as_a_device_is_refused_before_anything_is_opened(self):
        self.place(IEXPLORER, "threat_a")
        for log in ("\\\\.\\pipe\\sweep.log", "\\\\.\\C:\\..\\..\\sweep.log",
                    "\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\sweep.log"):
            with self.subTest(log=log):
                self.place(IEXPLORER, "threat_a")
                run = QuietRun(self.prefix, self.program, "/quiet", "/log", log)
                self.assertEqual(run.exit_code, 2)
                self.assertEqual(as_text(run.output),
                                 as_text(report_start() + removed("C:\\WINDOWS\\IEXPLORER.EXE") +
                                         b'The log "' + log.encode() + b'" could not be written: '
                                         b"its name is not on a drive or a share, refused.\r\n"))
        self.assertFalse(os.path.lexists(os.path.join(self.prefix.drive_c, "sweep.log")))

    def test_among_case_twin_folders_the_log_goes_to_the_one_written_exactly(self):
        # A Linux folder holds both, as a case-sensitive folder on Windows does.
        twins = [os.path.join(self.prefix.drive_c, name) for name in ("twins", "TWINS")]
        for folder in twins:
            os.makedirs(folder)
            self.addCleanup(shutil.rmtree, folder, True)
        for written, folder in (("twins", twins[0]), ("TWINS", twins[1]), ("\\\\?\\C:\\TWINS", twins[1])):
            with self.subTest(written=written):
                self.place(IEXPLORER, "threat_a")
                log = (written if written.startswith("\\") else "C:\\" + written) + "\\twin2.log"
                run = QuietRun(self.prefix, self.program, "/quiet", "/log", log)
                self.assertEqual((run.exit_code, as_text(run.output)),
                                 (2, as_text(report_start() + removed("C:\\WINDOWS\\IEXPLORER.EXE"))))
                with open(os.path.join(folder, "twin2.log"), "rb") as f:
                    blocks = [match.groups() for match in BLOCK.finditer(f.read())]
                self.assertEqual(blocks[-1][2], b"/quiet /log " + log.encode())
        with open(os.path.join(twins[0], "twin2.log"), "rb") as f:
            self.assertEqual(len(BLOCK.findall(f.read())), 1)
        with open(os.path.join(twins[1], "twin2.log"), "rb") as f:
            self.assertEqual(len(BLOCK.findall(f.read())), 2)
        # Neither spelled so: no folder is the one meant.
        self.place(IEXPLORER, "threat_a")
        run = QuietRun(self.prefix, self.program, "/quiet", "/log", "C:\\Twins\\twin3.log")
        self.assertEqual(as_text(run.output),
                         as_text(report_start() + removed("C:\\WINDOWS\\IEXPLORER.EXE") +
                                 b'The log "C:\\Twins\\twin3.log" could not be written: Windows error 3.\r\n'))
        for folder in twins:
            self.assertFalse(os.path.exists(os.path.join(folder, "twin3.log")))

    def test_a_second_log_is_not_understood_and_only_the_first_gets_the_usage(self):
        self.log_host_path()
        other = "C:\\logs\\other.log"
        self.placed.append(other)
        self.place(IEXPLORER, "threat_a")

        run = QuietRun(self.prefix, self.program, "/quiet", "/log", LOG, "/log:" + other)

        self.assertEqual(run.exit_code, 87)
        self.assertTrue(run.output.startswith(report_start()), run.output)
        self.assertIn(b'Argument not understood: "/log:' + other.encode() + b'"\r\n', run.output)
        self.assertIn(b"/log FILE", run.output)
        with open(self.prefix.host_path(LOG), "rb") as f:
            blocks = [match.groups() for match in BLOCK.finditer(f.read())]
        self.assertEqual(len(blocks), 1)
        self.assertEqual((blocks[0][3], blocks[0][5]), (run.output, b"87"))
        self.assertFalse(exists(self.prefix, other))
        self.assertEqual(contents(self.prefix, IEXPLORER), fixture_bytes("threat_a"))

    def test_killed_in_the_pause_after_a_termination_it_has_written_what_it_did(self):
        host = self.log_host_path()
        self.place(UPDATER, "waiter")
        self.waiters.start(UPDATER)
        line = terminated(UPDATER)
        with tempfile.TemporaryDirectory(prefix="killed-") as folder:
            output = os.path.join(folder, "report.txt")
            with open(output, "wb") as stdout:
                process = subprocess.Popen(["wine", self.program, "/quiet", "/log", LOG],
                                           env=self.prefix.env, stdin=subprocess.DEVNULL,
                                           stdout=stdout, stderr=subprocess.DEVNULL)
            # Killed as soon as the line is out: well inside the 200 ms pause.
            deadline = time.monotonic() + NO_BOX_TIMEOUT
            while time.monotonic() < deadline and process.poll() is None:
                with open(output, "rb") as f:
                    if f.read().endswith(line):
                        process.kill()
                        break
                time.sleep(0.002)
            process.wait()
            with open(output, "rb") as f:
                written = f.read()
        self.assertEqual(as_text(written), as_text(report_start() + line))
        with open(host, "rb") as f:
            log = f.read()
        start, _, rest = log.partition(b"\r\n")
        self.assertRegex(start, rb" started, arguments: /quiet /log ")
        self.assertEqual(as_text(rest), as_text(report_start() + line))
        # The deletion never came.
        self.assertTrue(exists(self.prefix, UPDATER))


class HiddenStation(PrefixTestCase):
    """Started in a window station that is not visible, without /quiet."""

    prefix_name = "e2e-hidden-station"

    def test_the_report_goes_to_standard_output_and_no_box_waits(self):
        self.placed.append(IEXPLORER)
        place(self.prefix, IEXPLORER, "threat_a")
        with tempfile.TemporaryDirectory(prefix="hidden-") as folder:
            output = os.path.join(folder, "report.txt")
            run = self.prefix.run(exe_path("hidden_station.exe"),
                                  [windows_path(output), windows_path(self.program)],
                                  timeout=NO_BOX_TIMEOUT + 60)
            with open(output, "rb") as f:
                written = f.read()
        lines = run.stdout.decode("latin-1").split()
        # The station really is not visible (no WSF_VISIBLE), and the run ended by itself.
        self.assertEqual(lines[:2], ["flags", "0"], run.stdout)
        self.assertEqual(lines[2:], ["exit", "2"], run.stdout)
        self.assertEqual(as_text(written), as_text(report_start() + removed("C:\\WINDOWS\\IEXPLORER.EXE")))
        self.assertFalse(exists(self.prefix, IEXPLORER))


class Detect(PrefixTestCase):
    prefix_name = "e2e-detect"

    def test_running_match_and_match_at_a_known_location_are_found_and_left(self):
        # A running match outside the known locations, another running from
        # one (found by both sweeps, one line), and a match that does not run.
        for path, fixture in ((UPDATER, "waiter"), (IEXPLORER, "waiter"), (DIRECTX, "threat_b")):
            self.placed.append(path)
            place(self.prefix, path, fixture)
        self.waiters.start(UPDATER)
        self.waiters.start(IEXPLORER)

        outcome = run_with_box(self.prefix, self.program, program_args=["/detect"])

        self.assertEqual((len(outcome.boxes), outcome.exit_code), (1, 2), outcome.record)
        self.assertEqual(as_text(outcome.report),
                         as_text(report_start() + found(UPDATER) + found(IEXPLORER) +
                                 found("C:\\PROGRAM FILES\\DIRECTX\\DIRECTX.EXE")))
        running = running_paths(self.prefix)
        self.assertIn(UPDATER, running)
        self.assertIn(IEXPLORER, running)
        self.assertEqual(self.waiters.ended(timeout=0), [None, None])
        for path, fixture in ((UPDATER, "waiter"), (IEXPLORER, "waiter"), (DIRECTX, "threat_b")):
            self.assertEqual(contents(self.prefix, path), fixture_bytes(fixture), path)


if __name__ == "__main__":
    unittest.main()
