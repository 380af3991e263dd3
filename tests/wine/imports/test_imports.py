"""The shipped exe's import table, PE header and resources.

Usage: test_imports.py OBJDUMP WINDRES EXE VERSION

The program must load on every 32-bit Windows from 95/NT 4.0 on, so it may
import only functions those systems have; PSAPI and ToolHelp32 are bound at
run time. The list below is pinned: a function that appears or disappears
fails the test, and a new one must be checked against Microsoft's documented
minimum versions (Windows 98 and NT 4.0 at the latest) before it is added.
"""

import re
import subprocess
import sys
import unittest

OBJDUMP = None
WINDRES = None
EXE = None
VERSION = None

# Every one of these is documented for Windows 95 and NT 3.1/3.5 or earlier.
# The wide-character functions that libgcc and the mingw-w64 runtime call
# (CreateSemaphoreW, GetModuleHandleW, LoadLibraryW: Layer for Unicode only
# on Windows 9x) are redirected to ANSI ones by wide_import_shims.cpp.
EXPECTED_IMPORTS = {
    "ADVAPI32.DLL": [
        "RegCloseKey", "RegOpenKeyA", "RegQueryValueExA",
        # The Event Log source's registration (/eventlog): in Windows 95's
        # advapi32 too. The event calls themselves are bound at run time.
        "RegCreateKeyExA", "RegOpenKeyExA", "RegSetValueExA",
        # The autostart entries: in Windows 95's advapi32 too.
        "RegDeleteValueA", "RegEnumKeyExA", "RegEnumValueA",
    ],
    "KERNEL32.DLL": [
        # The services.
        "CloseHandle", "CreateFileA", "CreateFileMappingA", "DeleteFileA",
        "ExpandEnvironmentStringsA", "GetFileAttributesA", "GetFileInformationByHandle",
        "GetFileSize", "GetLastError", "GetCommandLineA", "GetModuleHandleA", "GetProcAddress",
        "GetStdHandle", "GetSystemDirectoryA", "GetVersionExA", "GetWindowsDirectoryA",
        "LoadLibraryA", "MapViewOfFile", "OpenProcess",
        "SetLastError", "Sleep", "TerminateProcess", "UnmapViewOfFile", "WriteFile",
        # Holding a matched image's process still, thread by thread (95 and
        # NT 3.1 have them; OpenThread and NtSuspendProcess are bound at run time).
        "ResumeThread", "SuspendThread",
        # The log (/log): also in Windows 95 and NT 3.1. GetFinalPathNameByHandleA,
        # GetLongPathNameA and the window-station calls are bound at run time.
        "GetComputerNameA", "GetFileType", "GetFullPathNameA", "GetSystemTime", "SetFilePointer",
        # The full scan's.
        "FindClose", "FindFirstFileA", "FindNextFileA", "GetDriveTypeA", "GetLogicalDriveStringsA",
        "GetVolumeInformationA", "ReadFile",
        # The 8.3 name of a match, for the autostart entries (95 and NT 3.5 on).
        "GetShortPathNameA",
        # Read-only matches on 95/98/ME (Windows 95 and NT 3.1 have it too).
        "SetFileAttributesA",
        # The headers a running program's memory holds (Windows 95 and NT 3.1 on).
        "ReadProcessMemory",
        # The full scan's digest threads and views.
        "CreateEventA", "CreateThread", "GetCurrentProcess", "GetSystemInfo", "SetEvent",
        "SetThreadPriority",
        # The C and C++ runtime: start-up, threads' keys and locks, multibyte text.
        "CreateSemaphoreA", "DeleteCriticalSection", "EnterCriticalSection", "FreeLibrary",
        "GetCurrentThreadId", "GetStartupInfoA", "InitializeCriticalSection",
        "IsDBCSLeadByteEx", "LeaveCriticalSection", "MultiByteToWideChar", "ReleaseSemaphore",
        "SetUnhandledExceptionFilter", "TlsAlloc", "TlsFree", "TlsGetValue", "TlsSetValue",
        "VirtualProtect", "VirtualQuery", "WaitForSingleObject", "WideCharToMultiByte",
    ],
    # All present in the msvcrt.dll of Windows 98 and of NT 4.0 (MSVCRT 4.2 on).
    "MSVCRT.DLL": [
        "__getmainargs", "__initenv", "__mb_cur_max", "__p__acmdln", "__p__commode",
        "__p__fmode", "__set_app_type", "__setusermatherr", "_amsg_exit", "_cexit", "_close",
        "_errno", "_initterm", "_iob", "_onexit", "_read", "abort", "atoi", "calloc", "exit",
        "fprintf", "fputc", "fputs", "free", "fwrite", "localeconv", "malloc", "memchr",
        "memcmp", "memcpy", "memmove", "memset", "realloc", "setlocale", "signal", "strchr",
        "strcmp", "strerror", "strlen", "strncmp", "vfprintf", "wcslen",
    ],
    "USER32.DLL": [
        "MessageBoxA",
        # The full scan's progress window and the window for a long Report:
        # dialogs from templates in memory, user32 alone.
        "CreateDialogIndirectParamA", "DestroyWindow", "DialogBoxIndirectParamA",
        "DispatchMessageA", "EnableWindow", "EndDialog", "FillRect", "FrameRect",
        "GetClientRect", "GetDlgItem", "GetWindowLongA", "InvalidateRect", "IsDialogMessageA",
        "MapDialogRect", "MoveWindow", "PeekMessageA", "SendDlgItemMessageA", "SetDlgItemTextA",
        "SetFocus", "SetWindowLongA", "SetWindowTextA", "SystemParametersInfoA",
        "TranslateMessage", "wsprintfA",
    ],
}

TOOLHELP_FUNCTIONS = {
    "CreateToolhelp32Snapshot", "Process32First", "Process32FirstW", "Process32Next",
    "Process32NextW", "Module32First", "Module32FirstW", "Module32Next", "Module32NextW",
    "Thread32First", "Thread32Next", "Heap32ListFirst", "Heap32ListNext", "Heap32First",
    "Heap32Next", "Toolhelp32ReadProcessMemory",
}
PSAPI_FUNCTIONS = {"EnumProcesses", "GetModuleFileNameExA", "GetModuleFileNameExW", "EnumProcessModules"}
# Functions that Windows 95/98/ME or NT 4.0 lack: bound at run time, never imported.
NEWER_FUNCTIONS = {"QueryFullProcessImageNameA", "QueryFullProcessImageNameW",
                   "GetSystemWindowsDirectoryA", "GetSystemWindowsDirectoryW",
                   "NtSetInformationFile", "GetFinalPathNameByHandleA", "GetLongPathNameA",
                   "GetProcessWindowStation", "GetUserObjectInformationA",
                   "NtQueryInformationFile", "NtQueryDirectoryFile", "RtlNtStatusToDosError",
                   "RtlUpcaseUnicodeString", "NtQueryInformationProcess", "NtSuspendProcess", "NtResumeProcess",
                   "OpenThread",
                   "RegisterEventSourceA", "ReportEventA", "ReportEventW", "DeregisterEventSource",
                   "FindFirstFileNameW", "FindNextFileNameW", "GetVolumePathNameW"}

IMAGE_DLLCHARACTERISTICS_NO_SEH = 0x0400


def read_headers():
    return subprocess.run([OBJDUMP, "-p", EXE], check=True, stdout=subprocess.PIPE,
                          text=True).stdout


def parse_imports(text):
    """{DLL name in upper case: [function names]} from objdump's import tables."""
    imports = {}
    current = None
    for line in text.splitlines():
        dll = re.match(r"\s*DLL Name: (\S+)", line)
        if dll:
            current = imports.setdefault(dll.group(1).upper(), [])
        elif current is not None and re.match(r"\t[0-9a-f]+\s", line):
            # "\t40324\t 1569  RegCloseKey": address, hint, name ("<none>" by ordinal).
            fields = line.split()
            current.append(fields[2] if len(fields) > 2 else "<unnamed>")
        elif line and not line[0].isspace():
            current = None  # past the import tables
    return imports


def header_field(text, name):
    match = re.search(r"^%s\s+(\S+)" % re.escape(name), text, re.MULTILINE)
    if not match:
        raise AssertionError("objdump printed no %s" % name)
    return match.group(1)


class ImportTable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.headers = read_headers()
        cls.imports = parse_imports(cls.headers)

    def all_functions(self):
        return [(dll, name) for dll, names in self.imports.items() for name in names]

    def test_no_psapi_no_k32_no_toolhelp(self):
        self.assertNotIn("PSAPI.DLL", self.imports)
        bound_at_run_time = TOOLHELP_FUNCTIONS | PSAPI_FUNCTIONS | NEWER_FUNCTIONS
        for dll, name in self.all_functions():
            with self.subTest(dll=dll, function=name):
                self.assertFalse(name.startswith("K32"), "K32* exists from Windows 7 on only")
                self.assertNotIn(name, bound_at_run_time, "must be bound with GetProcAddress")

    def test_no_delay_imports(self):
        # A delay-load table would import outside the list below.
        entry = re.search(r"^Entry d (\S+) (\S+) Delay Import Directory", self.headers,
                          re.MULTILINE)
        self.assertIsNotNone(entry)
        self.assertEqual(int(entry.group(2), 16), 0)

    def test_imports_are_exactly_the_pinned_list(self):
        self.assertEqual(sorted(self.imports), sorted(EXPECTED_IMPORTS), "imported DLLs")
        for dll, expected in EXPECTED_IMPORTS.items():
            with self.subTest(dll=dll):
                actual = set(self.imports[dll])
                appeared = sorted(actual - set(expected))
                disappeared = sorted(set(expected) - actual)
                self.assertEqual((appeared, disappeared), ([], []),
                                 "%s: (appeared, disappeared)" % dll)
                self.assertEqual(len(self.imports[dll]), len(actual), "duplicate entries")


class Header(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.headers = read_headers()

    def test_32_bit_gui_program_for_windows_4(self):
        self.assertIn("file format pei-i386", self.headers)
        self.assertEqual(header_field(self.headers, "Magic"), "010b")  # PE32
        self.assertEqual(header_field(self.headers, "Subsystem"), "00000002")  # Windows GUI
        for field, value in [("MajorOSystemVersion", "4"), ("MinorOSystemVersion", "0"),
                             ("MajorSubsystemVersion", "4"), ("MinorSubsystemVersion", "0")]:
            with self.subTest(field=field):
                self.assertEqual(header_field(self.headers, field), value)

    def test_structured_exception_handlers_allowed(self):
        # The guard around mapped-view reads registers a handler of the exe's own;
        # with NO_SEH set, Windows would refuse to call it.
        flags = int(header_field(self.headers, "DllCharacteristics"), 16)
        self.assertEqual(flags & IMAGE_DLLCHARACTERISTICS_NO_SEH, 0)

    def test_large_address_aware(self):
        # A view of a file of a gigabyte or more needs the upper address space.
        self.assertRegex(self.headers, r"(?m)^\s+large address aware$")

    def test_no_link_timestamp(self):
        stamp = re.search(r"^Time/Date\s+(.*)$", self.headers, re.MULTILINE)
        self.assertIsNotNone(stamp)
        self.assertEqual(stamp.group(1), "Thu Jan  1 00:00:00 1970")  # a zero stamp

class Resources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # windres prints an exe's resources as a resource script.
        cls.script = subprocess.run([WINDRES, "-i", EXE, "-O", "rc"], check=True,
                                    stdout=subprocess.PIPE, text=True).stdout

    def test_manifest_requests_administrator(self):
        # CREATEPROCESS_MANIFEST_RESOURCE_ID (1) of type RT_MANIFEST (24).
        manifest = self.script.split("1 24 /* RT_MANIFEST */", 1)
        self.assertEqual(len(manifest), 2, "no manifest resource 1")
        self.assertIn('level=""requireAdministrator""', manifest[1])

    def test_version_resource_carries_the_project_version(self):
        numbers = ", ".join((VERSION.split(".") + ["0"] * 4)[:4])
        self.assertIn(" FILEVERSION " + numbers, self.script)
        self.assertIn('VALUE "ProductName", "SmartKiller Sweep"', self.script)
        self.assertIn('VALUE "FileVersion", "%s"' % VERSION, self.script)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    OBJDUMP, WINDRES, EXE, VERSION = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
