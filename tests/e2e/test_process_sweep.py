"""The program under Wine, end to end: its sweep of the running processes.

The test build's catalogue holds the waiter's signature, so a running copy of
the waiter stands for the threat's running executable. Run under a virtual
display (ctest wraps this in xvfb-run -a). Each class has a Wine prefix of its own.
"""

import unittest

import os

from sweep_run import (NOT_FOUND, PrefixTestCase, as_text, contents, exists, fixture_bytes, found, not_checked,
                       not_removed, not_terminated, place, removed, report_start, run_with_box, running_paths,
                       running_processes, terminated, wait_for)

OUTSIDE = "C:\\fixture\\run\\waiter.exe"
KNOWN_LOCATION = "C:\\windows\\EXPLORE.EXE"
# Paths the ANSI calls cannot carry: letters outside the code page (the
# Report prints each as its code point), and more than MAX_PATH characters (265).
CYRILLIC = "C:\\users\\Public\\\u0416\u0416\\t.exe"
CYRILLIC_PRINTED = "C:\\users\\Public\\<U+0416><U+0416>\\t.exe"
LONG = "C:\\users\\Public\\" + "l" * 121 + "\\" + "m" * 121 + "\\t.exe"


class SweepInPrefix(PrefixTestCase):
    """A prefix of the class's own; waiters and placed files are cleared after each test."""

    def place_waiter(self, path):
        self.placed.append(path)
        place(self.prefix, path, "waiter")

    def sweep(self, cwd=None, args=(), exit_code=0):
        outcome = run_with_box(self.prefix, self.program, cwd=cwd, program_args=args)
        self.assertEqual((len(outcome.boxes), outcome.exit_code), (1, exit_code), outcome.record)
        return outcome.report

    def wait_until_ready(self, path):
        """Until the waiter at path has done what its arguments asked."""
        marker = path + ".ready"
        self.placed.append(marker)
        self.assertTrue(wait_for(lambda: exists(self.prefix, marker), timeout=60), marker)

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


class RunningProgramChecked(SweepInPrefix):
    """NT family: the program a process runs is compared with the file at its
    path (its headers in memory against the file's) before either is taken
    for the other."""

    prefix_name = "e2e-processes-checked"

    def test_threat_that_opens_itself_sharing_nothing_could_not_be_checked(self):
        path = "C:\\users\\Public\\Downloads\\upd.exe"
        self.place_waiter(path)
        self.waiters.start(path, args=["lock"])
        self.wait_until_ready(path)

        self.assertReport(self.sweep(args=["/detect"], exit_code=5), not_checked(path), NOT_FOUND)
        self.assertReport(self.sweep(), not_checked(path), NOT_FOUND)
        self.assertIn(path, running_paths(self.prefix))
        self.assertTrue(exists(self.prefix, path))

    def test_threat_that_moved_itself_and_left_a_harmless_file_could_not_be_checked(self):
        path = "C:\\users\\Public\\Music\\x.exe"
        moved = "C:\\users\\Public\\Music\\moved.bin"
        harmless = "C:\\users\\Public\\harmless.bin"
        self.place_waiter(path)
        place(self.prefix, harmless, "idler")
        self.placed += [moved, harmless]
        self.waiters.start(path, args=["move", moved, harmless])
        self.wait_until_ready(path)
        self.assertEqual(contents(self.prefix, path), fixture_bytes("idler"))

        self.assertReport(self.sweep(args=["/detect"], exit_code=5), not_checked(path), NOT_FOUND)
        self.assertReport(self.sweep(), not_checked(path), NOT_FOUND)
        # Nothing was ended, and the harmless file stays.
        self.assertEqual(self.waiters.ended(timeout=1), [None])
        self.assertEqual(contents(self.prefix, path), fixture_bytes("idler"))

    def test_harmless_program_whose_path_got_the_threats_bytes_keeps_running_and_the_bytes_go(self):
        path = "C:\\users\\Public\\editor.exe"
        renamed = "C:\\users\\Public\\editor.old"
        place(self.prefix, path, "idler")
        self.placed += [path, renamed]
        self.waiters.start(path)
        os.rename(self.prefix.host_path(path), os.path.join(os.path.dirname(self.prefix.host_path(path)),
                                                            "editor.old"))
        place(self.prefix, path, "waiter")

        self.assertReport(self.sweep(args=["/detect"], exit_code=2), found(path))
        self.assertReport(self.sweep(), not_terminated(path), removed(path))
        self.assertEqual(self.waiters.ended(timeout=1), [None])
        self.assertIn(path, running_paths(self.prefix))
        self.assertFalse(exists(self.prefix, path))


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
