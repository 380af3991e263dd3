"""The full scan (/full) under Wine, end to end, read through the program's
box and through /quiet: renamed copies of the fixtures deep in folders on C:
and on a second fixed drive, in a folder with an accented name, one that only
its 8.3 name reaches, one whose name the ANSI calls show as a look-alike of
a harmless file beside it, copies behind links to a folder outside every drive, a
link back to a parent folder, read-only copies (removed as any other); with
/detect every file stays.
Z: (the Linux root) is taken out of the prefix for every run, and the run is
checked to have walked exactly the fixed drives it was given.
"""

import os
import re
import shutil
import unittest

from sweep_run import (HostDriveRemoved, PrefixTestCase, as_text, fixture_bytes, found,
                       full_scan_summary, removed, report_start, run_from_c_quietly,
                       run_from_c_with_box)
from wineprefix import PREFIX_ROOT  # noqa: E402  (sweep_run puts it on the path)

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
SHORT_LINE = re.compile(rb"CoolWWWSearch\.SmartKiller \(v1/v2\) \(C:\\fixture\\([^\\)]*~[^\\)]*)\) "
                        rb"(removed|found)\.\r\n")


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
        # The Greek name and the look-alike, each by its 8.3 name.
        shorts = {m.group(0) for m in SHORT_LINE.finditer(report)}
        self.assertEqual(len(shorts), 2, as_text(report))
        lines = set(report[len(start):].split(b"\r\n")[:-2])
        expected = {removed(DEEP), removed(ACCENTED), removed(ON_D), removed(READ_ONLY), *shorts}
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
        shorts = {m.group(0) for m in SHORT_LINE.finditer(output)}
        self.assertEqual(len(shorts), 2, as_text(output))
        lines = set(output[len(start):].split(b"\r\n")[:-2])
        expected = {found(DEEP), found(ACCENTED), found(ON_D), found(READ_ONLY), *shorts}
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


if __name__ == "__main__":
    unittest.main()
