"""The program under Wine, end to end, against a standard user who tries to
keep the threat's bytes on the disk while the elevated run's Report says
"removed." or "has not been found": a Windows folder named by the caller's
environment, a read-only copy, a second name made with ln (Wine 8.0 cannot
list a file's names: "NOT removed."), a copy dropped again by a watcher, and
two files whose names differ only in case, with /full and without. Windows 10 prefix; run under a virtual
display (ctest wraps this in xvfb-run -a).
"""

import os
import shutil
import threading
import time
import unittest

from sweep_run import (HostDriveRemoved, PrefixTestCase, as_text, exists, full_scan_summary,
                       fixture_bytes, not_removed, place, removed, report_start, run_from_c_with_box,
                       run_with_box)

PROGRAM = "smartkiller-sweep-fixtures.exe"
PROGRAMS = (PROGRAM, "box_reader.exe")
KAZAA = "C:\\windows\\system32\\Kazaa.exe"
KAZAA_LINE = "C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE"
USERS_WINDOWS = "C:\\users\\Public\\w"
USERS_KAZAA = USERS_WINDOWS + "\\SYSTEM32\\KAZAA.EXE"
READ_ONLY_COPY = "C:\\users\\Public\\ro\\copy.exe"
SECOND_NAME = "C:\\users\\Public\\startup\\run.exe"
TWINS = "C:\\users\\Public\\twins"


class EveryName(PrefixTestCase):
    prefix_name = "e2e-every-name"
    version = "win10"

    def setUp(self):
        super().setUp()
        self.placed += [KAZAA, USERS_KAZAA, READ_ONLY_COPY]

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.prefix.host_path(USERS_WINDOWS), ignore_errors=True)
        for folder in ("C:\\users\\Public\\ro", "C:\\users\\Public\\startup", TWINS):
            shutil.rmtree(self.prefix.host_path(folder), ignore_errors=True)

    def full_scan(self, with_env=None):
        with HostDriveRemoved(self.prefix, programs=PROGRAMS):
            return run_from_c_with_box(self.prefix, PROGRAM, ["/full"], with_env=with_env)

    def test_windir_set_by_the_caller_names_no_known_location(self):
        for full in (False, True):
            with self.subTest(full=full):
                place(self.prefix, KAZAA, "threat_a")
                decoy = place(self.prefix, USERS_KAZAA, "threat_b")
                env = {"WINDIR": USERS_WINDOWS}
                if full:
                    outcome = self.full_scan(with_env=env)
                else:
                    outcome = run_with_box(self.prefix, self.program, with_env=env)
                self.assertEqual(len(outcome.boxes), 1, outcome.record)
                start = report_start() + removed(KAZAA_LINE)
                self.assertTrue(outcome.report.startswith(start), as_text(outcome.report))
                self.assertFalse(exists(self.prefix, KAZAA))
                if full:
                    # The decoy is one more copy on the drive, found by the walk.
                    self.assertIn(removed(USERS_KAZAA), outcome.report)
                    self.assertIsNotNone(full_scan_summary(outcome.report))
                else:
                    self.assertEqual(outcome.report, start, as_text(outcome.report))
                    self.assertTrue(os.path.exists(decoy))

    def test_read_only_copies_are_removed(self):
        # Set as a dropper sets it: attrib +r, which Wine keeps as the file's mode.
        for full in (False, True):
            with self.subTest(full=full):
                place(self.prefix, KAZAA, "threat_a", read_only=True)
                place(self.prefix, READ_ONLY_COPY, "threat_b", read_only=True)
                outcome = self.full_scan() if full else run_with_box(self.prefix, self.program)
                self.assertEqual(len(outcome.boxes), 1, outcome.record)
                start = report_start() + removed(KAZAA_LINE)
                if full:
                    self.assertTrue(outcome.report.startswith(start), as_text(outcome.report))
                    self.assertIn(removed(READ_ONLY_COPY), outcome.report)
                    self.assertNotIn(b"NOT removed", outcome.report)
                    self.assertFalse(exists(self.prefix, READ_ONLY_COPY))
                else:
                    self.assertEqual(outcome.report, start, as_text(outcome.report))
                    self.assertTrue(exists(self.prefix, READ_ONLY_COPY))
                self.assertFalse(exists(self.prefix, KAZAA))

    def test_a_second_name_is_never_passed_over_as_removed(self):
        for full in (False, True):
            with self.subTest(full=full):
                host = place(self.prefix, KAZAA, "threat_a")
                second = self.prefix.host_path(SECOND_NAME)
                os.makedirs(os.path.dirname(second), exist_ok=True)
                if os.path.exists(second):
                    os.remove(second)
                os.link(host, second)
                outcome = self.full_scan() if full else run_with_box(self.prefix, self.program)
                self.assertEqual(len(outcome.boxes), 1, outcome.record)
                report = outcome.report
                # Wine 8.0 has no FindFirstFileNameW: the names cannot be
                # listed, so nothing is deleted and no line says removed.
                self.assertTrue(report.startswith(report_start() + not_removed(KAZAA_LINE)), as_text(report))
                self.assertNotIn(b") removed.", report)
                if full:
                    self.assertIn(not_removed(SECOND_NAME), report)
                    self.assertIn(not_removed(KAZAA), report)
                for path in (host, second):
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), fixture_bytes("threat_a"), path)

    def test_a_copy_dropped_again_is_a_new_file_with_its_own_line(self):
        host = self.prefix.host_path(KAZAA)
        # Outside every drive, so the walk never meets it; on the same file system.
        staged = os.path.join(self.prefix.path, "staged-kazaa.exe")
        for full in (False, True):
            with self.subTest(full=full):
                place(self.prefix, KAZAA, "threat_a")
                stop = threading.Event()
                dropped = []

                # The new copy is made before the old one goes, as a dropper
                # holding its payload would: under Wine a file's index is its
                # inode, which a file made after the deletion may reuse.
                def stage():
                    with open(staged, "wb") as f:
                        f.write(fixture_bytes("threat_a"))

                def drop_again():
                    stage()
                    while not stop.is_set():
                        if not os.path.exists(host):
                            os.rename(staged, host)
                            dropped.append(time.time())
                            stage()
                        time.sleep(0.005)
                    os.remove(staged)

                watcher = threading.Thread(target=drop_again)
                watcher.start()
                try:
                    outcome = self.full_scan() if full else run_with_box(self.prefix, self.program)
                finally:
                    stop.set()
                    watcher.join()
                self.assertEqual(len(outcome.boxes), 1, outcome.record)
                report = outcome.report
                self.assertTrue(report.startswith(report_start() + removed(KAZAA_LINE)), as_text(report))
                self.assertTrue(dropped, "the watcher never dropped the copy again")
                if full:
                    # The walk meets the new copy: acted on, with a line of its own.
                    self.assertRegex(report, rb"\(C:\\windows\\system32\\Kazaa\.exe\) (NOT )?removed\.\r\n")
                else:
                    self.assertEqual(report, report_start() + removed(KAZAA_LINE), as_text(report))

    def test_case_twins_are_two_files_each_with_its_line(self):
        folder = self.prefix.host_path(TWINS)
        os.makedirs(folder, exist_ok=True)
        for name, fixture in (("Setup.exe", "threat_a"), ("setup.exe", "threat_b")):
            with open(os.path.join(folder, name), "wb") as f:
                f.write(fixture_bytes(fixture))
        outcome = self.full_scan()
        self.assertEqual(len(outcome.boxes), 1, outcome.record)
        report = outcome.report
        self.assertNotIn(b"NOT removed", report, as_text(report))
        self.assertIn(removed(TWINS + "\\Setup.exe"), report)
        self.assertIn(removed(TWINS + "\\setup.exe"), report)
        self.assertEqual(os.listdir(folder), [])


if __name__ == "__main__":
    unittest.main()
