"""The program under Wine, end to end: its known-location sweep and its message box.

Run under a virtual display (ctest wraps this in xvfb-run -a). Each class has
a Wine prefix of its own.
"""

import unittest

from sweep_run import (CURRENT_VERSION_KEY, DEFAULT_PROGRAM_FILES, NOT_FOUND, PrefixTestCase,
                       as_text, banner_line, contents, exe_path, exists, fixture_bytes,
                       place, project_version, remove_placed, removed, report_start,
                       run_with_box)

OK_BUTTON = (1, True, b"OK")


class CleanSystem(PrefixTestCase):
    """The shipped program on a prefix where the threat never was."""

    prefix_name = "e2e-clean"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.outcome = run_with_box(cls.prefix, exe_path("smartkiller-sweep.exe"))

    def test_report_is_banner_empty_line_and_not_found_line(self):
        self.assertEqual(as_text(self.outcome.report), as_text(report_start() + NOT_FOUND))

    def test_box_has_blank_title_one_ok_button_and_no_icon(self):
        box = self.outcome.box
        self.assertEqual(box.title, b"")
        self.assertEqual(box.buttons, [OK_BUTTON])
        self.assertIn(box.icon, ("none", "0"))

    def test_only_the_box_is_shown_and_ok_ends_the_program_with_0(self):
        self.assertEqual(len(self.outcome.boxes), 1, self.outcome.record)
        self.assertEqual((self.outcome.box.dialogs, self.outcome.box.windows), (1, 1))
        self.assertFalse(self.outcome.timed_out)
        self.assertEqual(self.outcome.exit_code, 0)

    def test_banner_names_the_tool_and_its_version(self):
        line = banner_line()
        self.assertTrue(line.startswith(b"SmartKiller Sweep " + project_version().encode() + b". "), line)
        self.assertNotIn(b"\r", line)
        self.assertNotIn(b"\n", line)


IEXPLORER = "C:\\windows\\IEXPLORER.EXE"
DIRECTX = "C:\\Program Files\\DirectX\\directx.exe"
INTERNET = "C:\\windows\\system32\\internet.exe"
KAZAA = "C:\\windows\\system32\\Kazaa.exe"
HELPCVS = "C:\\windows\\help\\helpcvs.exe"
OTHER_DIRECTX = "C:\\Other Programs\\DirectX\\directx.exe"
ROOT_DIRECTX = "C:\\DirectX\\directx.exe"

# Each case: files placed (path, fixture, read-only), how the program is
# started (environment, registry's ProgramFilesDir: None deletes the value),
# the Report lines after the banner, and the files that must stay as placed.
CASES = [
    dict(name="matches in the Windows and Program Files folders, in location order",
         files=[(HELPCVS, "waiter", False), (DIRECTX, "threat_a", False), (IEXPLORER, "threat_b", False)],
         lines=[removed("C:\\WINDOWS\\IEXPLORER.EXE"),
                removed("C:\\PROGRAM FILES\\DIRECTX\\DIRECTX.EXE"),
                removed("C:\\WINDOWS\\HELP\\HELPCVS.EXE")],
         stay=[]),
    dict(name="a file that does not match is left alone and not mentioned",
         files=[(KAZAA, "harmless", False)],
         lines=[NOT_FOUND],
         stay=[KAZAA]),
    dict(name="a non-matching file beside a match",
         files=[(KAZAA, "harmless", False), (INTERNET, "threat_a", False)],
         lines=[removed("C:\\WINDOWS\\SYSTEM32\\INTERNET.EXE")],
         stay=[KAZAA]),
    dict(name="a read-only match is removed as the next match is",
         files=[(IEXPLORER, "threat_a", True), (DIRECTX, "threat_b", False)],
         lines=[removed("C:\\WINDOWS\\IEXPLORER.EXE"),
                removed("C:\\PROGRAM FILES\\DIRECTX\\DIRECTX.EXE")],
         stay=[]),
    dict(name="the only match read-only: removed, no not-found line",
         files=[(INTERNET, "threat_b", True)],
         lines=[removed("C:\\WINDOWS\\SYSTEM32\\INTERNET.EXE")],
         stay=[]),
    dict(name="without ProgramFiles in the environment the registry names the folder",
         files=[(DIRECTX, "threat_a", False), (OTHER_DIRECTX, "threat_b", False)],
         without_env=["ProgramFiles"], registry="C:\\Other Programs",
         lines=[removed("C:\\OTHER PROGRAMS\\DIRECTX\\DIRECTX.EXE")],
         stay=[DIRECTX]),
    # The caller's environment (a user's own HKCU\Environment) never says
    # where Program Files is: the threat in the real one goes.
    dict(name="ProgramFiles set by the caller to another folder: the registry's folder is swept",
         files=[(DIRECTX, "threat_a", False), (OTHER_DIRECTX, "threat_b", False)],
         with_env={"ProgramFiles": "C:\\Other Programs"},
         lines=[removed("C:\\PROGRAM FILES\\DIRECTX\\DIRECTX.EXE")],
         stay=[OTHER_DIRECTX]),
    dict(name="the registry's folder wins over the environment's",
         files=[(DIRECTX, "threat_a", False), (OTHER_DIRECTX, "threat_b", False)],
         with_env={"ProgramFiles": DEFAULT_PROGRAM_FILES}, registry="C:\\Other Programs",
         lines=[removed("C:\\OTHER PROGRAMS\\DIRECTX\\DIRECTX.EXE")],
         stay=[DIRECTX]),
    # "\DIRECTX\DIRECTX.EXE" would be looked for on the current drive.
    dict(name="with neither, the location is passed over",
         files=[(DIRECTX, "threat_a", False), (ROOT_DIRECTX, "threat_b", False)],
         without_env=["ProgramFiles"], registry=None, cwd="C:\\windows",
         lines=[NOT_FOUND],
         stay=[DIRECTX, ROOT_DIRECTX]),
    dict(name="without the registry's value the environment's folder is not swept either",
         files=[(DIRECTX, "threat_a", False), (OTHER_DIRECTX, "threat_b", False)],
         with_env={"ProgramFiles": "C:\\Other Programs"}, registry=None,
         lines=[NOT_FOUND],
         stay=[DIRECTX, OTHER_DIRECTX]),
]


class KnownLocations(PrefixTestCase):
    """The test build, whose catalogue holds the fixtures' signatures."""

    prefix_name = "e2e-locations"

    def test_cases(self):
        for case in CASES:
            with self.subTest(case["name"]):
                try:
                    self.check(case)
                finally:
                    self.restore(case)

    def check(self, case):
        for path, fixture, read_only in case["files"]:
            place(self.prefix, path, fixture, read_only)
        if "registry" in case:
            self.set_program_files_dir(case["registry"])
        outcome = run_with_box(self.prefix, self.program, without_env=case.get("without_env", ()),
                               with_env=case.get("with_env"), cwd=case.get("cwd"))

        expected = report_start() + b"".join(case["lines"])
        self.assertEqual(as_text(outcome.report), as_text(expected))
        if case["lines"] != [NOT_FOUND]:
            self.assertNotIn(NOT_FOUND, outcome.report)
        self.assertEqual((len(outcome.boxes), outcome.exit_code), (1, 0), outcome.record)
        for path, fixture, _ in case["files"]:
            if path in case["stay"]:
                self.assertTrue(exists(self.prefix, path), path + " was deleted")
                self.assertEqual(contents(self.prefix, path), fixture_bytes(fixture), path)
            else:
                self.assertFalse(exists(self.prefix, path), path + " is still there")

    def restore(self, case):
        for path, _, _ in case["files"]:
            remove_placed(self.prefix, path)
        if "registry" in case:
            self.set_program_files_dir(DEFAULT_PROGRAM_FILES)

    def set_program_files_dir(self, value):
        if value is None:
            self.prefix.run("reg", ["delete", CURRENT_VERSION_KEY, "/v", "ProgramFilesDir", "/f"], check=True)
        else:
            self.prefix.reg_add(CURRENT_VERSION_KEY, "ProgramFilesDir", value)


if __name__ == "__main__":
    unittest.main()
