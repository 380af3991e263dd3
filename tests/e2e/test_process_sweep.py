"""The program under Wine, end to end: its sweep of the running processes.

The test build's catalogue holds the waiter's signature, so a running copy of
the waiter stands for the threat's running executable. Run under a virtual
display (ctest wraps this in xvfb-run -a). Each class has a Wine prefix of its own.
"""

import unittest

from sweep_run import (PrefixTestCase, as_text, exists, not_removed, place, removed, report_start,
                       run_with_box, running_paths, running_processes, terminated)

OUTSIDE = "C:\\fixture\\run\\waiter.exe"
KNOWN_LOCATION = "C:\\windows\\EXPLORE.EXE"
# Paths the ANSI calls cannot carry: letters outside the code page (the
# Report prints each as '?'), and more than MAX_PATH characters (265).
CYRILLIC = "C:\\users\\Public\\\u0416\u0416\\t.exe"
CYRILLIC_PRINTED = "C:\\users\\Public\\??\\t.exe"
LONG = "C:\\users\\Public\\" + "l" * 121 + "\\" + "m" * 121 + "\\t.exe"


class SweepInPrefix(PrefixTestCase):
    """A prefix of the class's own; waiters and placed files are cleared after each test."""

    def place_waiter(self, path):
        self.placed.append(path)
        place(self.prefix, path, "waiter")

    def sweep(self, cwd=None):
        outcome = run_with_box(self.prefix, self.program, cwd=cwd)
        self.assertEqual((len(outcome.boxes), outcome.exit_code), (1, 0), outcome.record)
        return outcome.report

    def assertReport(self, report, *lines):
        """The Report is exactly the banner and these lines."""
        self.assertEqual(as_text(report), as_text(report_start() + b"".join(lines)))


class ProcessSweep(SweepInPrefix):
    """NT family: PSAPI lists full paths."""

    prefix_name = "e2e-processes"

    def test_waiter_outside_the_known_locations_is_terminated_then_removed(self):
        self.place_waiter(OUTSIDE)
        self.waiters.start(OUTSIDE)

        report = self.sweep()

        self.assertReport(report, terminated(OUTSIDE), removed(OUTSIDE))
        self.assertEqual(self.waiters.ended(), [0])
        self.assertNotIn(OUTSIDE, running_paths(self.prefix))
        self.assertFalse(exists(self.prefix, OUTSIDE))

    def test_of_two_instances_the_first_enumerated_is_terminated_and_the_file_stays(self):
        self.place_waiter(OUTSIDE)
        self.waiters.start(OUTSIDE, count=2)
        listed = [ident for ident, path in running_processes(self.prefix) if path == OUTSIDE]
        self.assertEqual(len(listed), 2, listed)

        report = self.sweep()

        self.assertReport(report, terminated(OUTSIDE), not_removed(OUTSIDE))
        self.assertEqual(sorted(self.waiters.ended(), key=str), [0, None])
        # The termination ends the first process EnumProcesses gives with that
        # path; the one listed after it runs on.
        survivors = [ident for ident, path in running_processes(self.prefix) if path == OUTSIDE]
        self.assertEqual(survivors, listed[1:])
        self.assertTrue(exists(self.prefix, OUTSIDE))

    def test_waiter_at_a_path_the_ansi_calls_cannot_carry_is_terminated_then_removed(self):
        self.assertEqual(len(LONG), 265)
        for path, printed in ((CYRILLIC, CYRILLIC_PRINTED), (LONG, LONG)):
            with self.subTest(path=printed[:40]):
                self.place_waiter(path)
                self.waiters.start(path)

                report = self.sweep()

                self.assertReport(report, terminated(printed), removed(printed))
                self.assertEqual(self.waiters.ended(), [0] * len(self.waiters.started))
                self.assertNotIn(path, running_paths(self.prefix))
                self.assertFalse(exists(self.prefix, path))

    def test_waiter_at_a_known_location_is_reported_once_by_each_line(self):
        self.place_waiter(KNOWN_LOCATION)
        self.waiters.start(KNOWN_LOCATION)

        report = self.sweep()

        # Nothing left at C:\WINDOWS\EXPLORE.EXE for the known-location sweep.
        self.assertReport(report, terminated(KNOWN_LOCATION), removed(KNOWN_LOCATION))
        self.assertEqual(self.waiters.ended(), [0])
        self.assertFalse(exists(self.prefix, KNOWN_LOCATION))


class ProcessSweepOnWindows98(SweepInPrefix):
    """The other family: ToolHelp32 lists base names, resolved against the current directory."""

    prefix_name = "e2e-processes-win98"
    version = "win98"

    def test_waiter_found_by_base_name_from_its_folder(self):
        self.place_waiter(OUTSIDE)
        self.waiters.start(OUTSIDE)

        report = self.sweep(cwd="C:\\fixture\\run")

        self.assertReport(report, terminated("waiter.exe"), removed("waiter.exe"))
        self.assertEqual(self.waiters.ended(), [0])
        self.assertFalse(exists(self.prefix, OUTSIDE))


if __name__ == "__main__":
    unittest.main()
