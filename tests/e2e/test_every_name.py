"""The program under Wine, end to end, against a standard user who tries to
keep the threat's bytes on the disk while the elevated run's Report says
"removed." or "has not been found": a Windows folder named by the caller's
environment, a read-only copy, with /full and without. Windows 10 prefix; run under a virtual
display (ctest wraps this in xvfb-run -a).
"""

import os
import shutil
import unittest

from sweep_run import (HostDriveRemoved, PrefixTestCase, as_text, exists, full_scan_summary,
                       place, removed, report_start, run_from_c_with_box, run_with_box)

PROGRAM = "smartkiller-sweep-fixtures.exe"
PROGRAMS = (PROGRAM, "box_reader.exe")
KAZAA = "C:\\windows\\system32\\Kazaa.exe"
KAZAA_LINE = "C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE"
USERS_WINDOWS = "C:\\users\\Public\\w"
USERS_KAZAA = USERS_WINDOWS + "\\SYSTEM32\\KAZAA.EXE"
READ_ONLY_COPY = "C:\\users\\Public\\ro\\copy.exe"


class EveryName(PrefixTestCase):
    prefix_name = "e2e-every-name"
    version = "win10"

    def setUp(self):
        super().setUp()
        self.placed += [KAZAA, USERS_KAZAA, READ_ONLY_COPY]

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.prefix.host_path(USERS_WINDOWS), ignore_errors=True)
        shutil.rmtree(self.prefix.host_path("C:\\users\\Public\\ro"), ignore_errors=True)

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


if __name__ == "__main__":
    unittest.main()
