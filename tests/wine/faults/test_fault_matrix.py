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

# Every kind of call a run makes on the NT family (Wine has the calls of
# Vista and later whatever version it shows, so image names come from
# QueryFullProcessImageNameW, never GetModuleFileNameExW), and those only
# ToolHelp32 makes.
NT_KINDS = {"CloseHandle", "CreateFileMapping", "EnumProcesses", "ExpandEnvironmentStrings",
            "GetCommandLine", "GetFileAttributes", "GetFileIdentity", "GetFileSize", "GetSystemWindowsDirectory",
            "GetProcessWindowStation", "GetStandardOutput", "GetUserObjectInformation", "GetFileInformationByHandle",
            "MapViewOfFile", "MessageBox", "OpenFileForDeletion", "OpenFileForReading", "OpenProcess",
            "QueryFullProcessImageName", "ReadMappedBytes", "RegCloseKey", "RegOpenKey", "RegQueryValue",
            "SetDeleteDisposition", "SetPosixDeleteDisposition", "SetFileAttributesThroughHandle", "Sleep",
            "EnableDebugPrivilege", "TerminateProcess", "UnmapView",
            "WriteFile",
            # Tried around the process sweep and the walk; outside WOW64 it
            # fails by itself, so nothing is ever reverted there.
            "DisableFileSystemRedirection",
            # The name of a log to create, as the NT calls take it.
            "ToWideName",
            # Image paths in UTF-16: compared by the system's case table,
            # opened by their ANSI form, printed with each character the
            # code page carries.
            "UpcaseName", "ToAnsiName",
            # The program each process runs, compared with its file.
            "GetMainModuleBase", "ReadProcessMemory",
            # A matched image's processes held still before they are ended.
            "SuspendProcess"}
TOOLHELP_KINDS = {"CreateProcessSnapshot", "Process32First", "Process32Next", "DeleteFile", "SetFileAttributes",
                  # 95/98/ME hold a matched image's process still thread by thread.
                  "CreateThreadSnapshot", "Thread32First", "Thread32Next", "OpenThread", "SuspendThread"}
# What the log and the full scan add.
LOG_KINDS = {"GetFileType", "GetFileInformationByHandle", "GetFinalPathNameByHandle",
             "GetLongPathName", "SetFilePointerToEnd", "GetComputerName", "GetSystemTime"}
# 95/98/ME open the log by its path, as written; the NT family through its
# folders (OpenFolder, ReadFolderEntries, OpenRelative, ToWideName), from
# the root of its name made whole.
WIN9X_LOG_KINDS = {"OpenFileForAppending", "GetLastError"}
NT_LOG_KINDS = {"GetFullPathName"}
# The full scan's, on one processor (the matrix gives it one, so no digest
# thread starts); the progress window is tried for /full at the screen.
FULL_SCAN_KINDS = {"GetLogicalDriveStrings", "GetDriveType", "GetVolumeInformation", "ReadFile", "GetSystemInfo",
                   "GetFullFileSize",
                   "GetProcessAffinityMask", "CreateProgressWindow", "GetWorkAreaLines"}
# /eventlog's on the NT family: the source's key looked at, and registered
# anew in each run but one, where an earlier run registered it.
EVENT_KINDS = {"RegOpenKeyToQuery", "RegQueryValueType", "RegOpenKeyForSubkeys", "RegCreateKeyEx", "RegSetValue",
               "RegisterEventSource", "ReportEvent", "DeregisterEventSource",
               # Each event's strings, as ReportEventW takes them.
               "WidenText"}
# The NT family lists a folder through the handle its identity was read
# through; 95/98/ME, which identify no folders, by its path.
NT_LISTING_KINDS = {"OpenFolder", "GetFileIndex", "ReadFolderEntries", "OpenRelative", "GetFileAttributeTag"}
# The tree's hard link: the NT family asks for a file's names.
NT_LINK_KINDS = {"ListFileNames"}
WIN9X_LISTING_KINDS = {"FindFirstFile", "FindNextFile", "FindClose"}


class FaultMatrix:
    """A prefix of its own for each half, so that ctest may run them side by side."""

    prefix_name = None
    maxDiff = None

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
        return int(words[1]), set(words[5:])


class SingleCallsFailing(FaultMatrix, unittest.TestCase):
    prefix_name = "fault-matrix-single"

    def test_each_single_call_failing_on_the_nt_family(self):
        runs, kinds = self.matrix("single", "winxp")
        self.assertGreater(runs, 600)
        self.assertEqual(kinds, NT_KINDS | LOG_KINDS | NT_LOG_KINDS | FULL_SCAN_KINDS | NT_LISTING_KINDS
                         | EVENT_KINDS | NT_LINK_KINDS)


class KindsOfCallFailing(FaultMatrix, unittest.TestCase):
    prefix_name = "fault-matrix-kinds"

    def test_every_call_of_each_kind_failing_on_both_families(self):
        _, nt = self.matrix("kinds", "winxp")
        self.assertEqual(nt, NT_KINDS | LOG_KINDS | NT_LOG_KINDS | FULL_SCAN_KINDS | NT_LISTING_KINDS
                         | EVENT_KINDS | NT_LINK_KINDS)
        _, win98 = self.matrix("kinds", "win98")
        expected = TOOLHELP_KINDS | LOG_KINDS | WIN9X_LOG_KINDS | FULL_SCAN_KINDS | WIN9X_LISTING_KINDS
        self.assertTrue(expected <= win98, expected - win98)


if __name__ == "__main__":
    unittest.main()
