"""The program under Wine, end to end: autostart entries of the Run family
that start a file the run removed go with it, with a line each; entries that
start anything else stay. Values set with reg add in HKLM and in HKCU (the
prefix user's hive, listed under HKEY_USERS), in a 32-bit Windows 10 prefix
and, for both registry views, in a 64-bit one. Run under a virtual display
(ctest wraps this in xvfb-run -a).
"""

import subprocess
import unittest

from sweep_run import (THREAT_NAME, PrefixTestCase, WinePrefix, as_text, exe_path, exists, found,
                       not_removed, place, removed, report_start, require_display, windows_path)

IEXPLORER = "C:\\windows\\IEXPLORER.EXE"
IEXPLORER_LINE = "C:\\WINDOWS\\IEXPLORER.EXE"  # as the known location names it
KAZAA = "C:\\windows\\system32\\Kazaa.exe"
KAZAA_LINE = "C:\\WINDOWS\\SYSTEM32\\KAZAA.EXE"
CURRENT_VERSION = "Microsoft\\Windows\\CurrentVersion\\"
HKLM_RUN = "HKLM\\SOFTWARE\\" + CURRENT_VERSION + "Run"
HKLM_RUN_ONCE = "HKLM\\SOFTWARE\\" + CURRENT_VERSION + "RunOnce"
HKLM_RUN_32 = "HKLM\\SOFTWARE\\WOW6432Node\\" + CURRENT_VERSION + "Run"
HKCU_RUN = "HKCU\\Software\\" + CURRENT_VERSION + "Run"
HKCU_RUN_ONCE = "HKCU\\Software\\" + CURRENT_VERSION + "RunOnce"
# HKEY_CURRENT_USER as HKEY_USERS lists it in a Wine prefix.
USER = "HKU\\S-1-5-21-0-0-0-1000\\Software\\" + CURRENT_VERSION
NOTEPAD = "C:\\windows\\notepad.exe"


def entry_line(key, name, outcome):
    return THREAT_NAME + b" (" + (key + ' "' + name + '"').encode("latin-1") + b") " + outcome.encode() + b"\r\n"


def value_of(prefix, key, name, view=None):
    """The data reg query shows for a value, None when it is not there."""
    args = ["query", key, "/v", name] + (["/reg:" + view] if view else [])
    run = prefix.run("reg", args)
    if run.returncode != 0:
        return None
    for line in run.stdout.decode("latin-1").splitlines():
        parts = line.strip().split("    ")
        if len(parts) >= 3 and parts[0].lower() == name.lower():
            return parts[-1]
    return ""


def add_value(prefix, key, name, data, kind="REG_SZ", view=None):
    args = ["add", key, "/v", name, "/t", kind, "/d", data, "/f"] + (["/reg:" + view] if view else [])
    prefix.run("reg", args, check=True)


def delete_value(prefix, key, name, view=None):
    prefix.run("reg", ["delete", key, "/v", name, "/f"] + (["/reg:" + view] if view else []))


class Holder:
    """file_holder.exe holding a file with DELETE access until its input closes."""

    def __init__(self, prefix, path):
        self.process = subprocess.Popen(["wine", exe_path("file_holder.exe"), windows_path(path), "delete"],
                                        env=prefix.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.first_line = self.process.stdout.readline().decode().strip()

    def release(self):
        self.process.stdin.close()
        self.process.stdout.read()
        self.process.wait(timeout=150)
        self.process.stdout.close()


# (key, value, data): the entries that start the threat at its known
# location, in the order the Report gives their lines.
STARTING_THE_THREAT = [
    (HKLM_RUN, "SweepQuoted", '"' + IEXPLORER + '" /start', HKLM_RUN),
    (HKLM_RUN_ONCE, "SweepWithoutExe", "C:\\windows\\IEXPLORER", HKLM_RUN_ONCE),
    (HKCU_RUN, "SweepPlain", IEXPLORER, USER + "Run"),
]
HARMLESS = (HKCU_RUN_ONCE, "SweepHarmless", NOTEPAD)


class AutostartEntries(PrefixTestCase):
    prefix_name = "e2e-autostart"
    version = "win10"

    def setUp(self):
        super().setUp()
        for key, name, data, _ in STARTING_THE_THREAT:
            add_value(self.prefix, key, name, data)
        add_value(self.prefix, *HARMLESS)

    def tearDown(self):
        super().tearDown()
        for key, name, _, _ in STARTING_THE_THREAT:
            delete_value(self.prefix, key, name)
        delete_value(self.prefix, HARMLESS[0], HARMLESS[1])
        delete_value(self.prefix, HKLM_RUN, "SweepKazaa")

    def run_quiet(self, *arguments):
        return self.prefix.run(self.program, ["/quiet", *arguments], timeout=120)

    def test_entries_starting_a_removed_threat_go_with_it_and_a_harmless_one_stays(self):
        self.placed.append(IEXPLORER)
        place(self.prefix, IEXPLORER, "threat_a")
        self.assertEqual(value_of(self.prefix, HKLM_RUN, "SweepQuoted"), '"' + IEXPLORER + '" /start')

        run = self.run_quiet()

        lines = b"".join(entry_line(printed, name, "removed.") for _, name, _, printed in STARTING_THE_THREAT)
        self.assertEqual((run.returncode, as_text(run.stdout)),
                         (2, as_text(report_start() + removed(IEXPLORER_LINE) + lines)))
        self.assertFalse(exists(self.prefix, IEXPLORER))
        for key, name, _, _ in STARTING_THE_THREAT:
            self.assertIsNone(value_of(self.prefix, key, name), name)
        self.assertEqual(value_of(self.prefix, HARMLESS[0], HARMLESS[1]), NOTEPAD)

    def test_detect_only_lists_the_entries_and_leaves_them(self):
        self.placed.append(IEXPLORER)
        place(self.prefix, IEXPLORER, "threat_a")

        run = self.run_quiet("/detect")

        lines = b"".join(entry_line(printed, name, "found.") for _, name, _, printed in STARTING_THE_THREAT)
        self.assertEqual((run.returncode, as_text(run.stdout)),
                         (2, as_text(report_start() + found(IEXPLORER_LINE) + lines)))
        self.assertTrue(exists(self.prefix, IEXPLORER))
        for key, name, data, _ in STARTING_THE_THREAT:
            self.assertEqual(value_of(self.prefix, key, name), data, name)

    def test_an_entry_of_a_threat_not_removed_stays(self):
        for key, name, _, _ in STARTING_THE_THREAT:
            delete_value(self.prefix, key, name)
        add_value(self.prefix, HKLM_RUN, "SweepKazaa", KAZAA)
        path = place(self.prefix, KAZAA, "threat_a")
        holder = Holder(self.prefix, path)
        try:
            self.assertEqual(holder.first_line, "ready")
            run = self.run_quiet()
        finally:
            holder.release()
        self.assertEqual((run.returncode, as_text(run.stdout)),
                         (3, as_text(report_start() + not_removed(KAZAA_LINE))))
        self.assertEqual(value_of(self.prefix, HKLM_RUN, "SweepKazaa"), KAZAA)


class BothViewsOn64BitWindows(unittest.TestCase):
    """The 32-bit program on a 64-bit prefix: an entry in each view of HKLM\\SOFTWARE."""

    maxDiff = None

    @classmethod
    def setUpClass(cls):
        require_display()
        cls.prefix = WinePrefix("e2e-autostart-wow64", arch="win64", version="win10")

    @classmethod
    def tearDownClass(cls):
        cls.prefix.kill()

    def test_an_entry_in_each_view_goes_with_the_threat(self):
        add_value(self.prefix, HKLM_RUN, "SweepSixtyFour", IEXPLORER, view="64")
        add_value(self.prefix, HKLM_RUN, "SweepThirtyTwo", '"' + IEXPLORER + '"', view="32")
        add_value(self.prefix, HKLM_RUN, "SweepHarmless", NOTEPAD, view="32")
        place(self.prefix, IEXPLORER, "threat_a")

        run = self.prefix.run(exe_path("smartkiller-sweep-fixtures.exe"), ["/quiet"], timeout=120)

        self.assertEqual((run.returncode, as_text(run.stdout)),
                         (2, as_text(report_start() + removed(IEXPLORER_LINE)
                                     + entry_line(HKLM_RUN, "SweepSixtyFour", "removed.")
                                     + entry_line(HKLM_RUN_32, "SweepThirtyTwo", "removed."))))
        self.assertIsNone(value_of(self.prefix, HKLM_RUN, "SweepSixtyFour", view="64"))
        self.assertIsNone(value_of(self.prefix, HKLM_RUN, "SweepThirtyTwo", view="32"))
        self.assertEqual(value_of(self.prefix, HKLM_RUN, "SweepHarmless", view="32"), NOTEPAD)


if __name__ == "__main__":
    unittest.main()
