"""The program under Wine, end to end, as an administrator's tool starts it:
with /quiet its standard output is a file and nobody is at the screen; with
/detect it only looks. Run under a virtual display (ctest wraps this in
xvfb-run -a): a box shown by mistake would wait there, and the run would time
out instead of passing.
"""

import os
import subprocess
import tempfile
import unittest

from sweep_run import (NOT_FOUND, PrefixTestCase, as_text, contents, exe_path, exists,
                       fixture_bytes, found, not_removed, place, removed, report_start,
                       run_with_box, running_paths)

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

    def test_read_only_match_exits_3(self):
        self.place(IEXPLORER, "threat_a", read_only=True)
        run = self.quiet_run("-quiet")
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
