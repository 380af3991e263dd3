"""The program under Wine, end to end: its sweep of the running processes.

The test build's catalogue holds the waiter's signature, so a running copy of
the waiter stands for the threat's running executable. Run under a virtual
display (ctest wraps this in xvfb-run -a). Each class has a Wine prefix of its own.
"""

import os
import time
import unittest

from sweep_run import (NOT_FOUND, PrefixTestCase, as_text, contents, exists, fixture_bytes, found, not_checked,
                       not_terminated, place, removed, report_start, run_with_box, running_paths,
                       running_processes, terminated, wait_for)

OUTSIDE = "C:\\fixture\\run\\waiter.exe"
KNOWN_LOCATION = "C:\\windows\\EXPLORE.EXE"
# Many copies of one file, each a process of its own.
COPIES = 12
# Two copies of the watchdog, each restarting the other (listed in the order
# of their paths, as the sweep takes them).
PAIR = ("C:\\users\\Public\\Downloads\\upd.exe", "C:\\users\\Public\\Music\\helper.exe")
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

    def test_many_instances_of_one_file_all_end_and_the_file_goes_in_one_run(self):
        self.place_waiter(OUTSIDE)
        self.waiters.start(OUTSIDE, count=COPIES)

        run = self.prefix.run(self.program, ["/quiet"], timeout=240)

        # One line for the file, said once every process running it ended.
        self.assertEqual(as_text(run.stdout), as_text(report_start() + terminated(OUTSIDE) + removed(OUTSIDE)))
        self.assertEqual(run.returncode, 2)
        self.assertEqual(self.waiters.ended(), [0] * COPIES)
        self.assertNotIn(OUTSIDE, running_paths(self.prefix))
        self.assertFalse(exists(self.prefix, OUTSIDE))

    def test_a_pair_that_restarts_each_other_both_end_and_both_files_go_in_one_run(self):
        # Whatever of the pair a failure leaves running goes with the prefix's processes.
        self.addCleanup(self.prefix.kill)
        for path in PAIR:
            self.placed.append(path)
            place(self.prefix, path, "watchdog")
        self.waiters.started.append(self.prefix.start(PAIR[0], [PAIR[1]]))
        self.assertTrue(wait_for(lambda: all(path in running_paths(self.prefix) for path in PAIR), timeout=60))
        # Each restarts the other at once: ended one by one, they never go.
        first = [ident for ident, path in running_processes(self.prefix) if path == PAIR[1]]
        self.prefix.run("cmd", ["/c", "taskkill", "/f", "/pid", str(first[0])])
        self.assertTrue(wait_for(lambda: any(path == PAIR[1] and ident not in first
                                             for ident, path in running_processes(self.prefix)), timeout=30))

        run = self.prefix.run(self.program, ["/quiet"], timeout=240)

        self.assertEqual(as_text(run.stdout),
                         as_text(report_start() + terminated(PAIR[0]) + terminated(PAIR[1])
                                 + removed(PAIR[0]) + removed(PAIR[1])))
        self.assertEqual(run.returncode, 2)
        running = running_paths(self.prefix)
        for path in PAIR:
            self.assertNotIn(path, running)
            self.assertFalse(exists(self.prefix, path))
        # Nothing of the pair comes back once its files are gone.
        time.sleep(2)
        running = running_paths(self.prefix)
        self.assertFalse(any(path in running for path in PAIR), running)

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
