"""The fault matrix through the fault shim over the real services, under
Wine: every call of whole runs failing in turn (every n-th call of the full
scans, which make thousands), and every call of each kind, on the NT family
(PSAPI) and on Windows 98 (ToolHelp32, deletion by path); with and without
/quiet, /detect, /log, /full and /eventlog (the source missing, and
registered by an earlier run). Every run must release each handle once and
end with a true Report.

The full scans walk every fixed drive, so the prefix has no Z: (the Linux
root) while the matrix runs, and the programs it needs lie on C:. Besides the
prefix's own C: they meet a small tree this driver makes on the Linux side:
folders on C: and on a D: mapped to a folder of the test's own, a link to a
folder outside every drive, one to a file there and one back to a parent
folder (the files in the tree are the matrix's own, planted anew each run)."""

import os
import shutil
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
from wineprefix import PREFIX_ROOT, WinePrefix, exe_path  # noqa: E402

THREAT = os.path.join(HERE, "..", "..", "e2e", "fixtures", "threat_a.bin")
TOOLS = "C:\\sweep-tools"

# The kinds of call expected to fail are the ones the runs without faults
# made, as the driver read them from its call log: each must have been
# failed at least once, and a new call needs no word here. The driver pins
# what would make those runs differ from machine to machine: one processor
# (no digest thread), one moment, a visible desktop; ctest gives the matrix
# a virtual display of its own, so that the progress window is shown too.
#
# What sets the families apart stays named: the NT family lists processes
# through PSAPI and folders through the handles it checked, 95/98/ME
# through ToolHelp32 and by path, and each only in its own way.
NT_ONLY = {"EnumProcesses", "OpenFolder", "ReadFolderEntries", "OpenRelative"}
WIN9X_ONLY = {"CreateProcessSnapshot", "Process32First", "Process32Next", "FindFirstFile", "FindNextFile"}
# A call of each start's own part, so that a matrix that lost a start (the
# log, the full scan, /eventlog, the box, standard output) cannot pass.
EVERY_FAMILY = {"MessageBox", "WriteFile", "GetSystemTime", "GetLogicalDriveStrings", "GetSystemInfo"}
NT_EVENTS = {"RegisterEventSource", "ReportEvent"}


class FaultMatrix:
    """A prefix of its own for each half, so that ctest may run them side by side."""

    prefix_name = None
    maxDiff = None

    def assertFamily(self, reached, own, other):
        self.assertEqual((own | EVERY_FAMILY) - reached, set(), "not reached")
        self.assertEqual(reached & other, set(), "the other family's calls")

    @classmethod
    def setUpClass(cls):
        cls.prefix = WinePrefix(cls.prefix_name)
        cls.prefix.run("cmd", ["/c", "exit"], timeout=300)
        cls.root = os.path.join(PREFIX_ROOT, cls.prefix_name + "-folders")
        shutil.rmtree(cls.root, ignore_errors=True)
        outside = os.path.join(cls.root, "outside")  # on no drive at all
        drive_d = os.path.join(cls.root, "drive-d")
        tree = os.path.join(cls.prefix.drive_c, "sweep-tree")
        for folder in (outside, os.path.join(drive_d, "backup"), os.path.join(tree, "deep", "a", "b")):
            os.makedirs(folder)
        with open(THREAT, "rb") as f:
            threat = f.read()
        for name in ("hidden.exe", "target.exe"):
            with open(os.path.join(outside, name), "wb") as f:
                f.write(threat)
        os.symlink(outside, os.path.join(tree, "outside"))
        os.symlink(os.path.join(outside, "target.exe"), os.path.join(tree, "filelink.exe"))
        os.symlink("../..", os.path.join(tree, "deep", "a", "up"))
        dosdevices = os.path.join(cls.prefix.path, "dosdevices")
        os.remove(os.path.join(dosdevices, "z:"))
        os.symlink(drive_d, os.path.join(dosdevices, "d:"))
        cls.prefix.kill()
        cls.tree = tree
        cls.outside = outside

    @classmethod
    def tearDownClass(cls):
        cls.prefix.kill()
        dosdevices = os.path.join(cls.prefix.path, "dosdevices")
        os.remove(os.path.join(dosdevices, "d:"))
        os.symlink("/", os.path.join(dosdevices, "z:"))
        shutil.rmtree(cls.tree, ignore_errors=True)
        shutil.rmtree(cls.root, ignore_errors=True)

    def matrix(self, mode, version):
        self.prefix.set_version(version, "fault_matrix.exe")
        tools = self.prefix.host_path(TOOLS)
        os.makedirs(tools, exist_ok=True)
        for source, name in ((exe_path("fault_matrix.exe"), "fault_matrix.exe"),
                             (exe_path("waiter.exe"), "waiter.exe"), (THREAT, "threat.bin")):
            shutil.copyfile(source, os.path.join(tools, name))
        folder = "C:\\sweep-matrix-%s-%s" % (mode, version)
        result = self.prefix.run(os.path.join(tools, "fault_matrix.exe"),
                                 [mode, folder, TOOLS + "\\waiter.exe", TOOLS + "\\threat.bin"], timeout=900)
        lines = result.stdout.decode("latin-1").replace("\r", "").splitlines()
        bad = [line for line in lines if line.startswith("bad ")]
        self.assertEqual(bad, [], "\n".join(bad[:40]))
        self.assertEqual(result.returncode, 0, lines[-5:])
        summary = [line for line in lines if line.startswith("runs ")]
        self.assertEqual(len(summary), 1, lines[-5:])
        # Nothing behind the links was touched.
        for name in ("hidden.exe", "target.exe"):
            self.assertTrue(os.path.exists(os.path.join(self.outside, name)), name)
        words = summary[0].split()
        runs, failed = int(words[1]), set(words[5:])
        reached = [line.split()[1:] for line in lines if line.startswith("reached ")]
        self.assertEqual(len(reached), 1, lines[-5:])
        reached = set(reached[0])
        self.assertEqual(reached - failed, set(), "reached, never failed")
        self.assertEqual(failed - reached, set(), "failed, never reached without faults")
        # The figures change with every new call: printed, never written down.
        print("\nfault matrix %s %s: %d runs, %s failures, %d kinds of call failing: %s"
              % (mode, version, runs, words[3], len(failed), " ".join(sorted(failed))), file=sys.stderr)
        return runs, reached


class SingleCallsFailing(FaultMatrix, unittest.TestCase):
    prefix_name = "fault-matrix-single"

    def test_each_single_call_failing_on_the_nt_family(self):
        runs, kinds = self.matrix("single", "winxp")
        self.assertGreater(runs, 600)
        self.assertFamily(kinds, NT_ONLY | NT_EVENTS, WIN9X_ONLY)


class KindsOfCallFailing(FaultMatrix, unittest.TestCase):
    prefix_name = "fault-matrix-kinds"

    def test_every_call_of_each_kind_failing_on_both_families(self):
        _, nt = self.matrix("kinds", "winxp")
        self.assertFamily(nt, NT_ONLY | NT_EVENTS, WIN9X_ONLY)
        _, win98 = self.matrix("kinds", "win98")
        self.assertFamily(win98, WIN9X_ONLY, NT_ONLY)


if __name__ == "__main__":
    unittest.main()
