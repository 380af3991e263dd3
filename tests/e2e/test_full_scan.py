"""The full scan (/full) under Wine, end to end, read through the program's
box and through /quiet: renamed copies of the fixtures deep in folders on C:
and on a second fixed drive, in a folder with an accented name, one named
outside the code page, one whose name the ANSI calls show as a look-alike of
a harmless file beside it (both opened by their listed names and named with
the code point of each character the code page lacks), copies behind links to a folder outside every drive, a
link back to a parent folder, read-only copies (removed as any other); with
/detect every file stays.
Z: (the Linux root) is taken out of the prefix for every run, and the run is
checked to have walked exactly the fixed drives it was given.
"""

import os
import shutil
import subprocess
import threading
import time
import unittest

from sweep_run import (HostDriveRemoved, PrefixTestCase, as_text, exe_path, fixture_bytes, found,
                       full_scan_summary, removed, report_start, require_display,
                       run_from_c_quietly, run_from_c_with_box, tools_path)
from test_event_log import Run as EventRun  # noqa: E402
from wineprefix import PREFIX_ROOT, WinePrefix  # noqa: E402  (sweep_run puts it on the path)

PROGRAM = "smartkiller-sweep-fixtures.exe"
PROGRAMS = (PROGRAM, "box_reader.exe")

IEXPLORER = "C:\\windows\\IEXPLORER.EXE"
DEEP = "C:\\fixture\\deep\\a\\b\\c\\d\\e\\renamed.exe"
ACCENTED = "C:\\fixture\\caf\u00e9\\accent.exe"  # cp1252, as the program sees it
READ_ONLY = "C:\\fixture\\ro\\kept.exe"
ON_D = "D:\\backup\\old\\copy.bin"
ONLY_SHORT = "\u03a9\u03bc\u03ad\u03b3\u03b1.exe"  # Greek: outside cp1252
# Full-width letters, which the ANSI calls turn into the look-alike
# "SK.exe" by best fit: a name that would lead to the harmless file beside it.
LOOK_ALIKE = "\uff33\uff2b.exe"
LOOK_ALIKE_TARGET = "SK.exe"
# How the Report names them: <U+XXXX> for each character the code page
# lacks, never an 8.3 name nor the look-alike.
ONLY_SHORT_PRINTED = "C:\\fixture\\<U+03A9><U+03BC><U+03AD><U+03B3><U+03B1>.exe"
LOOK_ALIKE_PRINTED = "C:\\fixture\\<U+FF33><U+FF2B>.exe"


def read(path):
    with open(path, "rb") as f:
        return f.read()


class FullScan(PrefixTestCase):
    prefix_name = "e2e-full-scan"

    def setUp(self):
        super().setUp()
        root = os.path.join(PREFIX_ROOT, "e2e-full-scan-folders")
        shutil.rmtree(root, ignore_errors=True)
        self.drive_d = os.path.join(root, "drive-d")
        self.drive_e = os.path.join(root, "drive-e")  # a CD-ROM drive
        self.outside = os.path.join(root, "outside")  # on no drive at all
        c = self.prefix.drive_c
        self.host = {
            DEEP: os.path.join(c, "fixture", "deep", "a", "b", "c", "d", "e", "renamed.exe"),
            ACCENTED: os.path.join(c, "fixture", "caf\u00e9", "accent.exe"),
            READ_ONLY: os.path.join(c, "fixture", "ro", "kept.exe"),
            "short": os.path.join(c, "fixture", ONLY_SHORT),
            "look-alike": os.path.join(c, "fixture", LOOK_ALIKE),
            "look-alike target": os.path.join(c, "fixture", LOOK_ALIKE_TARGET),
            ON_D: os.path.join(self.drive_d, "backup", "old", "copy.bin"),
            "cd": os.path.join(self.drive_e, "cd.exe"),
            "behind folder link": os.path.join(self.outside, "hidden.exe"),
            "behind file link": os.path.join(self.outside, "target.exe"),
        }
        fixtures = {DEEP: "threat_a", ACCENTED: "threat_b", READ_ONLY: "threat_a", "short": "threat_b",
                    "look-alike": "threat_a", "look-alike target": "harmless",
                    ON_D: "threat_b", "cd": "threat_a", "behind folder link": "threat_a",
                    "behind file link": "threat_b"}
        for key, host in self.host.items():
            os.makedirs(os.path.dirname(host), exist_ok=True)
            with open(host, "wb") as f:
                f.write(fixture_bytes(fixtures[key]))
        self.fixtures = fixtures
        os.symlink(self.outside, os.path.join(c, "fixture", "outside"))
        os.symlink(os.path.join(self.outside, "target.exe"), os.path.join(c, "fixture", "filelink.exe"))
        os.symlink("../..", os.path.join(c, "fixture", "deep", "a", "up"))  # C:\fixture
        with open(os.path.join(c, "fixture", "notes.txt"), "wb") as f:
            f.write(b"not an executable")
        self.prefix.run("cmd", ["/c", "attrib", "+r", READ_ONLY], check=True)
        self.placed.append(IEXPLORER)
        self.place_known_location()
        self.prefix.reg_add("HKLM\\Software\\Wine\\Drives", "e:", "cdrom")
        self.root = root

    def place_known_location(self):
        host = self.prefix.host_path(IEXPLORER)
        with open(host, "wb") as f:
            f.write(fixture_bytes("threat_a"))
        self.prefix.run("cmd", ["/c", "attrib", "+r", IEXPLORER], check=True)

    def tearDown(self):
        super().tearDown()
        self.prefix.run("cmd", ["/c", "attrib", "-r", READ_ONLY])
        shutil.rmtree(os.path.join(self.prefix.drive_c, "fixture"), ignore_errors=True)
        shutil.rmtree(self.root, ignore_errors=True)

    def without_host(self):
        return HostDriveRemoved(self.prefix, {"D": self.drive_d, "E": self.drive_e}, PROGRAMS)

    def files_on_the_drives(self):
        """Files and folders on C: and D: as the walk must count them: links
        to folders are not entered, links to files are files."""
        files = folders = 0
        for top in (self.prefix.drive_c, self.drive_d):
            for _, subfolders, names in os.walk(top):
                folders += 1
                subfolders[:] = [d for d in subfolders if not os.path.islink(os.path.join(_, d))]
                files += len(names)
        return files, folders

    def check_walked_only_c_and_d(self, report, summary, removed_since=0):
        for line in report.split(b"\r\n")[2:]:
            if line.startswith(b"CoolWWWSearch"):
                self.assertRegex(line, rb"\((C|D):\\", line)
        self.assertEqual(read(self.host["cd"]), fixture_bytes(self.fixtures["cd"]))
        for key in ("behind folder link", "behind file link"):
            self.assertTrue(os.path.exists(self.host[key]), key)
        files, folders = self.files_on_the_drives()
        # The program's result file appears only after the run; the walk
        # met everything else there is on C: and D:, and nothing more.
        self.assertEqual((summary["files"], summary["folders"]), (files + removed_since, folders),
                         summary)
        self.assertGreaterEqual(summary.get("linked folders not entered", 0), 2, summary)
        self.assertEqual(summary.get("match on another volume (behind a link) left alone"), 1, summary)

    def test_box_shows_every_copy_removed_once_and_the_summary(self):
        with self.without_host():
            outcome = run_from_c_with_box(self.prefix, PROGRAM, ["/full"])

        self.assertEqual((len(outcome.boxes), outcome.timed_out, outcome.exit_code), (1, False, 2),
                         outcome.record)
        report = outcome.report
        start = report_start() + removed("C:\\WINDOWS\\IEXPLORER.EXE")
        self.assertTrue(report.startswith(start), as_text(report))
        lines = set(report[len(start):].split(b"\r\n")[:-2])
        expected = {removed(DEEP), removed(ACCENTED), removed(ON_D), removed(READ_ONLY),
                    removed(ONLY_SHORT_PRINTED), removed(LOOK_ALIKE_PRINTED)}
        self.assertEqual(lines, {line.rstrip(b"\r\n") for line in expected}, as_text(report))
        summary = full_scan_summary(report)
        self.assertTrue(report.endswith(b"\r\n") and report.split(b"\r\n")[-2].startswith(b"Full scan: "))
        for key in (DEEP, ACCENTED, ON_D, READ_ONLY, "short", "look-alike"):
            self.assertFalse(os.path.exists(self.host[key]), key)
        self.assertEqual(read(self.host["look-alike target"]), fixture_bytes("harmless"))
        # Removed by the known-location sweep, before the walk.
        self.assertFalse(os.path.exists(self.prefix.host_path(IEXPLORER)))
        self.check_walked_only_c_and_d(report, summary, removed_since=6)

    def test_quiet_detect_finds_every_copy_once_and_leaves_every_file(self):
        with self.without_host():
            code, output = run_from_c_quietly(self.prefix, PROGRAM, ["/quiet", "/detect", "/full"])

        self.assertEqual(code, 2, as_text(output))
        start = report_start() + found("C:\\WINDOWS\\IEXPLORER.EXE")
        self.assertTrue(output.startswith(start), as_text(output))
        lines = set(output[len(start):].split(b"\r\n")[:-2])
        expected = {found(DEEP), found(ACCENTED), found(ON_D), found(READ_ONLY),
                    found(ONLY_SHORT_PRINTED), found(LOOK_ALIKE_PRINTED)}
        self.assertEqual(lines, {line.rstrip(b"\r\n") for line in expected}, as_text(output))
        for key, host in self.host.items():
            self.assertEqual(read(host), fixture_bytes(self.fixtures[key]), key)
        self.check_walked_only_c_and_d(output, full_scan_summary(output))

    def test_quiet_full_removes_the_read_only_copies_and_exits_2(self):
        with self.without_host():
            code, output = run_from_c_quietly(self.prefix, PROGRAM, ["/q", "/f"])

        self.assertEqual(code, 2, as_text(output))
        self.assertIn(removed(READ_ONLY), output)
        self.assertIn(removed("C:\\WINDOWS\\IEXPLORER.EXE"), output)
        self.assertIn(removed(ON_D), output)
        self.assertEqual(output.count(b"IEXPLORER.EXE"), 1, as_text(output))


class NamesWin32WouldRewrite(PrefixTestCase):
    """On D:, names that a Win32 path would rewrite or cannot pass, each
    opened by the name listed through its folder: a threat beside its
    trailing-dot look-alike, threats named aux.exe and CON (a path to
    either opens a device; to aux.exe one that blocks), a folder "box."
    beside "box", and a copy 330 characters deep in 8-letter folder names."""

    prefix_name = "e2e-full-scan-names"

    def setUp(self):
        super().setUp()
        self.drive_d = os.path.join(PREFIX_ROOT, "e2e-full-scan-names-d")
        shutil.rmtree(self.drive_d, ignore_errors=True)
        deep = os.path.join(*(["folder%02d" % i for i in range(36)]))
        self.files = {
            "x/run.exe": "harmless", "x/run.exe.": "threat_a",
            "x/aux.exe": "threat_b", "x/CON": "threat_a", "x/nul.exe": "harmless",
            "box/setup.exe": "harmless", "box./setup.exe": "threat_b",
            deep + "/copy.exe": "threat_a",
        }
        for name, fixture in self.files.items():
            host = os.path.join(self.drive_d, name)
            os.makedirs(os.path.dirname(host), exist_ok=True)
            with open(host, "wb") as f:
                f.write(fixture_bytes(fixture))
        self.deep = "D:\\" + deep.replace("/", "\\") + "\\copy.exe"
        self.assertGreater(len(self.deep), 330)

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.drive_d, ignore_errors=True)

    def test_each_threat_removed_by_its_own_name_and_each_look_alike_kept(self):
        with HostDriveRemoved(self.prefix, {"D": self.drive_d}, PROGRAMS):
            code, output = run_from_c_quietly(self.prefix, PROGRAM, ["/quiet", "/full"], timeout=300)

        self.assertEqual(code, 2, as_text(output))
        for path in ("D:\\box.\\setup.exe", "D:\\x\\CON", "D:\\x\\aux.exe", "D:\\x\\run.exe.", self.deep):
            self.assertIn(removed(path), output)
        self.assertEqual(output.count(b" removed.\r\n"), 5, as_text(output))
        for name, fixture in self.files.items():
            self.assertEqual(os.path.exists(os.path.join(self.drive_d, name)), fixture == "harmless", name)
        summary = full_scan_summary(output)
        self.assertEqual(summary.get("folders could not be reached"), None, summary)
        self.assertEqual(summary.get("files could not be reached"), None, summary)


class NamesTheAnsiFormGivesAlike(PrefixTestCase):
    """On D:, "Ж.exe" and "Д.exe", which the ANSI calls both list as
    "?.exe", and "U+0416.exe", spelled as the first one's escape but for
    its "<" and ">": three files, three lines, in the Report and the log,
    and three events, each with its path in UTF-16."""

    prefix_name = "e2e-full-scan-printed"

    def setUp(self):
        super().setUp()
        self.drive_d = os.path.join(PREFIX_ROOT, "e2e-full-scan-printed-d")
        shutil.rmtree(self.drive_d, ignore_errors=True)
        self.files = {"\u0416.exe": "threat_a", "\u0414.exe": "threat_b", "U+0416.exe": "threat_a"}
        os.makedirs(os.path.join(self.drive_d, "x"))
        for name, fixture in self.files.items():
            with open(os.path.join(self.drive_d, "x", name), "wb") as f:
                f.write(fixture_bytes(fixture))
        self.printed = ["D:\\x\\<U+0414>.exe", "D:\\x\\<U+0416>.exe", "D:\\x\\U+0416.exe"]
        self.log = os.path.join(self.prefix.drive_c, "printed.log")
        if os.path.exists(self.log):
            os.remove(self.log)

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.drive_d, ignore_errors=True)
        if os.path.exists(self.log):
            os.remove(self.log)

    def lines_on_d(self, text):
        return sorted(line + b"\r\n" for line in text.split(b"\r\n") if b"(D:\\" in line)

    def test_detect_gives_each_file_its_own_line(self):
        with HostDriveRemoved(self.prefix, {"D": self.drive_d}, PROGRAMS):
            code, output = run_from_c_quietly(self.prefix, PROGRAM, ["/quiet", "/detect", "/full"])

        self.assertEqual(code, 2, as_text(output))
        self.assertEqual(self.lines_on_d(output), sorted(found(path) for path in self.printed), as_text(output))
        for name, fixture in self.files.items():
            self.assertEqual(read(os.path.join(self.drive_d, "x", name)), fixture_bytes(fixture), name)

    def test_the_events_carry_each_path_in_utf16_and_its_line_as_printed(self):
        with HostDriveRemoved(self.prefix, {"D": self.drive_d}, PROGRAMS):
            run = EventRun(self.prefix, self.prefix.host_path(tools_path(PROGRAM)), "/q", "/n", "/f", "/e")

        self.assertEqual(run.exit_code, 2, as_text(run.output))
        on_d = sorted((strings[0], strings[2]) for _, event, strings in run.events
                      if event == 100 and strings[2].startswith("D:\\"))
        self.assertEqual(on_d, sorted([
            (found("D:\\x\\<U+0414>.exe").decode("latin-1").rstrip("\r\n"), "D:\\x\\\u0414.exe"),
            (found("D:\\x\\<U+0416>.exe").decode("latin-1").rstrip("\r\n"), "D:\\x\\\u0416.exe"),
            (found("D:\\x\\U+0416.exe").decode("latin-1").rstrip("\r\n"), "D:\\x\\U+0416.exe"),
        ]), run.stderr.decode("latin-1")[-3000:])

    def test_removal_names_each_file_removed_alike_in_the_report_and_the_log(self):
        with HostDriveRemoved(self.prefix, {"D": self.drive_d}, PROGRAMS):
            code, output = run_from_c_quietly(self.prefix, PROGRAM,
                                              ["/quiet", "/full", "/log", "C:\\printed.log"])

        self.assertEqual(code, 2, as_text(output))
        expected = sorted(removed(path) for path in self.printed)
        self.assertEqual(self.lines_on_d(output), expected, as_text(output))
        self.assertEqual(self.lines_on_d(read(self.log)), expected)
        for name in self.files:
            self.assertFalse(os.path.exists(os.path.join(self.drive_d, "x", name)), name)


class FoldersSwappedWhileWalked(PrefixTestCase):
    """A watcher swaps 20 folders on D: for links to the threat's folder and
    back, over and over, while the scan runs: a folder is entered only while
    it is the one listed, so nothing is digested through a link and the
    threat is removed, not kept by a second handle reached through one."""

    prefix_name = "e2e-full-scan-swaps"

    def setUp(self):
        super().setUp()
        self.drive_d = os.path.join(PREFIX_ROOT, "e2e-full-scan-swaps-d")
        shutil.rmtree(self.drive_d, ignore_errors=True)
        self.target = os.path.join(self.drive_d, "target")
        os.makedirs(self.target)
        self.folders = [os.path.join(self.drive_d, "swap", "f%02d" % i) for i in range(20)]
        for n, folder in enumerate(self.folders):
            os.makedirs(folder)
            for k in range(40):
                with open(os.path.join(folder, "filler%02d.exe" % k), "wb") as f:
                    f.write(b"MZ filler %d %d" % (n, k))

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.drive_d, ignore_errors=True)

    def plant_threat(self):
        with open(os.path.join(self.target, "real.exe"), "wb") as f:
            f.write(fixture_bytes("threat_a"))

    def swap_until(self, stop, swaps):
        while not stop.is_set():
            for folder in self.folders:
                if os.path.islink(folder):
                    os.remove(folder)
                    os.rename(folder + ".real", folder)
                else:
                    os.rename(folder, folder + ".real")
                    os.symlink(self.target, folder)
                swaps.append(folder)

    def test_no_folder_is_entered_through_a_link_swapped_in_and_the_threat_goes(self):
        self.plant_threat()
        with HostDriveRemoved(self.prefix, {"D": self.drive_d}, PROGRAMS):
            _, calm = run_from_c_quietly(self.prefix, PROGRAM, ["/quiet", "/detect", "/full"])
            stop, swaps = threading.Event(), []
            watcher = threading.Thread(target=self.swap_until, args=(stop, swaps))
            watcher.start()
            try:
                code, output = run_from_c_quietly(self.prefix, PROGRAM, ["/quiet", "/full"])
            finally:
                stop.set()
                watcher.join()

        self.assertGreater(len(swaps), 40)
        self.assertEqual(code, 2, as_text(output))
        self.assertEqual(output.count(b"(D:\\target\\real.exe)"), 1, as_text(output))
        self.assertIn(removed("D:\\target\\real.exe"), output)
        self.assertNotIn(b"NOT removed", output)
        self.assertFalse(os.path.exists(os.path.join(self.target, "real.exe")))
        # Nothing more digested than in the walk of the same tree left alone.
        summary, calm_summary = full_scan_summary(output), full_scan_summary(calm)
        self.assertLessEqual(summary["digested"], calm_summary["digested"], (summary, calm_summary))
        passed_over = (summary.get("linked folders not entered", 0) + summary.get("linked folder not entered", 0) +
                       summary.get("folders replaced since they were listed and not entered", 0) +
                       summary.get("folder replaced since it was listed and not entered", 0))
        self.assertGreater(passed_over, 0, summary)


class DeepChain(PrefixTestCase):
    """On D:, a chain of 8,000 nested one-letter folders, made through folder
    descriptors as a user could (no path names it), with a threat 1,000
    levels down and a file at its bottom: the walk goes down and back up on
    a stack of its own, the threat is removed by its 2,000-character path,
    and the run ends with its summary and exit code (a walk that recursed
    once per level overflowed the main thread's stack at such a depth, and
    the run never ended). The threat is not at the bottom: there, 16,000
    characters down, past Linux's PATH_MAX, Wine fails a call the digest of
    a match needs, and the copy counts as a file that could not be read."""

    prefix_name = "e2e-full-scan-deep"
    LEVELS = 8000
    THREAT_AT = 1000

    def setUp(self):
        super().setUp()
        self.drive_d = os.path.join(PREFIX_ROOT, "e2e-full-scan-deep-d")
        self.remove_drive()
        os.makedirs(self.drive_d)
        fd = os.open(self.drive_d, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for level in range(self.LEVELS):
                name = "n" if level == 0 else "a"
                os.mkdir(name, dir_fd=fd)
                below = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = below
                if level + 1 in (self.THREAT_AT, self.LEVELS):
                    name, fixture = ("deep.exe", "threat_a") if level + 1 == self.THREAT_AT else ("end.txt", "harmless")
                    written = os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
                    os.write(written, fixture_bytes(fixture) if fixture != "harmless" else b"the bottom")
                    os.close(written)
        finally:
            os.close(fd)
        self.threat = "D:\\n" + "\\a" * (self.THREAT_AT - 1) + "\\deep.exe"

    def remove_drive(self):
        # GNU rm goes down any depth; Python's rmtree recurses per level.
        subprocess.run(["rm", "-rf", self.drive_d], check=True)

    def tearDown(self):
        super().tearDown()
        self.remove_drive()

    def names_at(self, levels):
        fd = os.open(self.drive_d, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for level in range(levels):
                below = os.open("n" if level == 0 else "a", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = below
            return sorted(os.listdir(fd))
        finally:
            os.close(fd)

    def test_the_walk_goes_down_8000_levels_removes_the_threat_and_ends(self):
        with HostDriveRemoved(self.prefix, {"D": self.drive_d}, PROGRAMS):
            code, output = run_from_c_quietly(self.prefix, PROGRAM, ["/quiet", "/full"], timeout=900)

        self.assertEqual(code, 2, as_text(output[-2000:]))
        self.assertIn(removed(self.threat), output)
        self.assertEqual(self.names_at(self.THREAT_AT), ["a"])
        self.assertEqual(self.names_at(self.LEVELS), ["end.txt"])
        summary = full_scan_summary(output)
        self.assertIsNotNone(summary, as_text(output[-2000:]))
        self.assertGreaterEqual(summary["folders"], self.LEVELS + 1, summary)
        for phrase in ("folder could not be listed", "folders could not be listed", "file could not be read",
                       "folder nested too deep not entered", "folders nested too deep not entered"):
            self.assertNotIn(phrase, summary, summary)


class DroppedAgain(PrefixTestCase):
    """A watcher writes the threat again at its known location as soon as the
    program has removed it; under Wine on ext4 the new file mostly gets the
    freed inode, so the removed file's number: the walk meets a file that is
    there, acts on it and gives it its line."""

    prefix_name = "e2e-full-scan-dropped-again"

    def watch(self, host, stop, dropped):
        while not stop.is_set():
            if not os.path.exists(host):
                with open(host, "wb") as f:
                    f.write(fixture_bytes("threat_b"))
                dropped.append(os.stat(host).st_ino)
                return
            time.sleep(0.0005)

    def test_a_threat_written_again_at_the_removed_path_is_removed_again(self):
        host = self.prefix.host_path(IEXPLORER)
        self.placed.append(IEXPLORER)
        reused = 0
        for _ in range(3):
            with open(host, "wb") as f:
                f.write(fixture_bytes("threat_a"))
            first = os.stat(host).st_ino
            stop, dropped = threading.Event(), []
            watcher = threading.Thread(target=self.watch, args=(host, stop, dropped))
            watcher.start()
            try:
                with HostDriveRemoved(self.prefix, {}, PROGRAMS):
                    code, output = run_from_c_quietly(self.prefix, PROGRAM, ["/quiet", "/full"])
            finally:
                stop.set()
                watcher.join()

            self.assertEqual(len(dropped), 1)
            same_number = dropped[0] == first
            reused += same_number
            lines = output.upper()
            # The walk names it as listed, and it is gone.
            self.assertFalse(os.path.exists(host))
            if same_number and b"NOT REMOVED" in lines:
                # Dropped before the sweep looked again, under the removed
                # file's number: nothing tells the two apart, so the sweep's
                # line stays on the safe side. The walk still removes it.
                self.assertEqual(code, 3, as_text(output))
                self.assertEqual(lines.count(b") NOT REMOVED."), 1, as_text(output))
                self.assertEqual(lines.count(b") REMOVED."), 1, as_text(output))
                continue
            self.assertEqual(code, 2, as_text(output))
            # The sweep names it as the known location, the walk as listed.
            self.assertEqual(lines.count(removed(IEXPLORER).upper()), 2, as_text(output))
            self.assertNotIn(b"NOT REMOVED", lines)
        print("the dropped copy had the removed file's inode in %d of 3 runs" % reused)


class FullScanWow64(PrefixTestCase):
    """A 64-bit prefix: the 32-bit program walks the real System32 (64-bit
    files) and SysWOW64 each once, and names each copy by its true path."""

    prefix_name = "e2e-full-scan-wow64"

    @classmethod
    def setUpClass(cls):
        require_display()
        cls.prefix = WinePrefix(cls.prefix_name, arch="win64")
        cls.program = exe_path(PROGRAM)

    def setUp(self):
        super().setUp()
        windows = os.path.join(self.prefix.drive_c, "windows")
        self.copies = {
            "C:\\windows\\system32\\sweep64\\real.exe": os.path.join(windows, "system32", "sweep64", "real.exe"),
            "C:\\windows\\syswow64\\wbem\\sweep32.exe": os.path.join(windows, "syswow64", "wbem", "sweep32.exe"),
        }
        for fixture, host in zip(("threat_a", "threat_b"), self.copies.values()):
            os.makedirs(os.path.dirname(host), exist_ok=True)
            with open(host, "wb") as f:
                f.write(fixture_bytes(fixture))

    def tearDown(self):
        super().tearDown()
        for host in self.copies.values():
            if os.path.exists(host):
                os.remove(host)
        shutil.rmtree(os.path.join(self.prefix.drive_c, "windows", "system32", "sweep64"), ignore_errors=True)

    def test_copies_in_system32_and_syswow64_each_removed_under_its_true_path(self):
        with HostDriveRemoved(self.prefix, {}, PROGRAMS):
            code, output = run_from_c_quietly(self.prefix, PROGRAM, ["/quiet", "/full"])

        self.assertEqual(code, 2, as_text(output))
        for path, host in self.copies.items():
            self.assertIn(removed(path), output)
            self.assertFalse(os.path.exists(host), host)
        self.assertNotIn(b"system32\\wbem\\sweep32.exe", output)
        self.assertEqual(output.count(b" removed.\r\n"), 2, as_text(output))


if __name__ == "__main__":
    unittest.main()
