"""The Services contract against the real services under Wine: the same
checks the native contract_tests run against the fake. What a Windows
program cannot set up under Wine is done here on the Linux side: a fixed
drive mapped to a folder of the test's own (before the probe starts, since
Wine reads its drives then), and the links and the folders differing in case
alone that the probe asks for while it runs."""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from wineprefix import PREFIX_ROOT, WinePrefix, exe_path  # noqa: E402

DRIVE = "Q"


class ContractUnderWine(unittest.TestCase):
    maxDiff = None
    @classmethod
    def setUpClass(cls):
        cls.prefix = WinePrefix("contract")
        cls.drive_folder = os.path.join(PREFIX_ROOT, "contract-drive-q")
        shutil.rmtree(cls.drive_folder, ignore_errors=True)
        os.makedirs(cls.drive_folder)
        os.symlink(cls.drive_folder, os.path.join(cls.prefix.path, "dosdevices", DRIVE.lower() + ":"))
        cls.prefix.kill()
        # Wine's own services start with the first program; start them now.
        cls.prefix.run("cmd", ["/c", "exit"], timeout=300)

    @classmethod
    def tearDownClass(cls):
        cls.prefix.kill()
        shutil.rmtree(cls.drive_folder, ignore_errors=True)

    def make_link(self, request):
        link, target = request.split("|")
        os.symlink(self.prefix.host_path(target), self.prefix.host_path(link))

    def make_twins(self, request):
        # Each by its exact name: host_path would find the first for the second.
        for path in request.split("|"):
            parent, name = path.rsplit("\\", 1)
            os.mkdir(os.path.join(self.prefix.host_path(parent), name))

    def run_probe(self, folder, timeout=400, prefix=None, names=()):
        """Runs the probe (in the class's prefix unless told), making each
        link it asks for: (exit code, lines, stderr)."""
        prefix = prefix or self.prefix
        with tempfile.TemporaryFile() as err:
            process = subprocess.Popen(["wine", exe_path("contract_probe.exe"), folder, DRIVE + ":\\", *names],
                                       env=prefix.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=err)
            watchdog = threading.Timer(timeout, process.kill)
            watchdog.start()
            lines = []
            try:
                for raw in process.stdout:
                    line = raw.decode("latin-1").rstrip("\r\n")
                    if line.startswith("link ") or line.startswith("twins "):
                        verb, request = line.split(" ", 1)
                        (self.make_link if verb == "link" else self.make_twins)(request)
                        process.stdin.write(b"linked\n")
                        process.stdin.flush()
                    else:
                        lines.append(line)
                process.stdin.close()
                code = process.wait()
            finally:
                watchdog.cancel()
            err.seek(0)
            return code, lines, err.read().decode("latin-1")

    def run_checks(self, version, folder, prefix=None, names=()):
        prefix = prefix or self.prefix
        prefix.set_version(version, "contract_probe.exe")
        code, lines, stderr = self.run_probe(folder, prefix=prefix, names=names)
        passed = [line.split(" ", 1)[1] for line in lines if line.startswith("pass ")]
        failed = [line for line in lines if line.startswith("fail ")]
        ran = [line for line in lines if line.startswith("checks ")]
        self.assertEqual(failed, [], stderr)
        self.assertEqual(ran, ["checks %d" % len(passed)], lines)
        self.assertEqual(code, 0)
        return passed

    def test_every_check_holds_for_the_real_services(self):
        passed = self.run_checks("winxp", "C:\\contract-nt")
        self.assertGreater(len(passed), 30)
        for name in ("LinkToAFolderListsAsAReparsePoint", "LinkToAFileOpensAsItsTarget",
                     "DriveRootListsNoDotsAndItsFilesCarryItsSerial",
                     "CaseTwinsAreListedApartAndOpenedByTheirExactNames",
                     "VolumePathIsWhereThePathsVolumeIsMounted"):
            self.assertIn(name, passed)

    def test_wow64_checks_hold_in_a_64_bit_prefix(self):
        # The probe, a 32-bit program, runs there under WOW64; the 32-bit
        # prefix above runs none of these checks.
        prefix = WinePrefix("contract-wow64", arch="win64")
        try:
            names = ("RelativeOpenIntoSystem32IsRedirectedWhileTheRedirectionIsOn",)
            passed = self.run_checks("win10", "C:\\contract-wow64", prefix=prefix, names=names)
            self.assertEqual(passed, list(names))
        finally:
            prefix.kill()

    def test_checks_for_both_families_hold_on_windows_98(self):
        passed = self.run_checks("win98", "C:\\contract-98")
        self.assertIn("RunningImageIsNotDeletedByPath", passed)
        self.assertIn("NameOutsideTheCodePageIsReachedByItsShortNameOnly", passed)
        self.assertGreater(len(passed), 10)


if __name__ == "__main__":
    unittest.main()
