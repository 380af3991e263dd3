// Every entry point the real services bind at run time, each declared once:
// none of them is in the import table, so the program still loads where a
// system lacks one (its pointer then stays null and its call fails). A file
// read several times (no include guard): whoever includes it defines
//
//   SWEEP_ENTRY_POINT(module, name, type)
//     the function name exported by module (kNtdll, kKernel32, kAdvapi32,
//     kUser32, kPsapi: Module in nt_calls.h), of the pointer type given;
//
// and this file undefines it. From it come the members of EntryPoints and
// their binding, once, when the services are made (BindEntryPoints; PSAPI's
// at its first call, BindPsapi). A new entry point is one row here.

// ---- ntdll: in every NT process from its start; 95/98/ME have none ---------

SWEEP_ENTRY_POINT(kNtdll, NtSetInformationFile,
                  LONG(NTAPI*)(HANDLE file, IoStatusBlock* status, void* information, ULONG length,
                               ULONG informationClass))
SWEEP_ENTRY_POINT(kNtdll, NtQueryInformationFile,
                  LONG(NTAPI*)(HANDLE file, IoStatusBlock* status, void* information, ULONG length,
                               ULONG informationClass))
SWEEP_ENTRY_POINT(kNtdll, NtQueryDirectoryFile,
                  LONG(NTAPI*)(HANDLE folder, HANDLE event, void* apc, void* apcContext, IoStatusBlock* status,
                               void* information, ULONG length, ULONG informationClass, BOOLEAN singleEntry,
                               void* fileName, BOOLEAN restart))
SWEEP_ENTRY_POINT(kNtdll, NtCreateFile,
                  LONG(NTAPI*)(HANDLE* file, ACCESS_MASK access, ObjectAttributes* attributes,
                               IoStatusBlock* status, LARGE_INTEGER* allocationSize, ULONG fileAttributes,
                               ULONG share, ULONG disposition, ULONG options, void* eaBuffer, ULONG eaLength))
SWEEP_ENTRY_POINT(kNtdll, RtlNtStatusToDosError, ULONG(NTAPI*)(LONG status))
SWEEP_ENTRY_POINT(kNtdll, RtlUpcaseUnicodeString,
                  LONG(NTAPI*)(CountedName* upper, const CountedName* name, BOOLEAN allocate))
SWEEP_ENTRY_POINT(kNtdll, NtQueryInformationProcess,
                  LONG(NTAPI*)(HANDLE process, ULONG informationClass, void* information, ULONG length,
                               ULONG* returned))
// XP and later.
SWEEP_ENTRY_POINT(kNtdll, NtSuspendProcess, LONG(NTAPI*)(HANDLE process))
SWEEP_ENTRY_POINT(kNtdll, NtResumeProcess, LONG(NTAPI*)(HANDLE process))

// ---- kernel32 ----------------------------------------------------------------

// ToolHelp32: 95 and 2000 on (NT 4.0 has none).
SWEEP_ENTRY_POINT(kKernel32, CreateToolhelp32Snapshot, HANDLE(WINAPI*)(DWORD flags, DWORD processId))
SWEEP_ENTRY_POINT(kKernel32, Process32First, BOOL(WINAPI*)(HANDLE snapshot, PROCESSENTRY32* entry))
SWEEP_ENTRY_POINT(kKernel32, Process32Next, BOOL(WINAPI*)(HANDLE snapshot, PROCESSENTRY32* entry))
SWEEP_ENTRY_POINT(kKernel32, Thread32First, BOOL(WINAPI*)(HANDLE snapshot, THREADENTRY32* entry))
SWEEP_ENTRY_POINT(kKernel32, Thread32Next, BOOL(WINAPI*)(HANDLE snapshot, THREADENTRY32* entry))
// 2000 and ME on.
SWEEP_ENTRY_POINT(kKernel32, OpenThread, HANDLE(WINAPI*)(DWORD access, BOOL inherit, DWORD threadId))
// Vista and later.
SWEEP_ENTRY_POINT(kKernel32, QueryFullProcessImageNameW,
                  BOOL(WINAPI*)(HANDLE process, DWORD flags, LPWSTR name, DWORD* size))
// 2000 and later, and NT 4.0 Terminal Server.
SWEEP_ENTRY_POINT(kKernel32, GetSystemWindowsDirectoryA, UINT(WINAPI*)(LPSTR buffer, UINT size))
// Vista and later: the names of a file, volume-relative ("\folder\name").
SWEEP_ENTRY_POINT(kKernel32, FindFirstFileNameW,
                  HANDLE(WINAPI*)(LPCWSTR name, DWORD flags, LPDWORD length, PWSTR link))
SWEEP_ENTRY_POINT(kKernel32, FindNextFileNameW, BOOL(WINAPI*)(HANDLE find, LPDWORD length, PWSTR link))
// 2000 and later: the path a volume is mounted at, for a path on it.
SWEEP_ENTRY_POINT(kKernel32, GetVolumePathNameW, BOOL(WINAPI*)(LPCWSTR path, LPWSTR mountPath, DWORD size))
// Vista and later.
SWEEP_ENTRY_POINT(kKernel32, GetFinalPathNameByHandleA,
                  DWORD(WINAPI*)(HANDLE file, LPSTR path, DWORD size, DWORD flags))
// 98 and 2000 on.
SWEEP_ENTRY_POINT(kKernel32, GetLongPathNameA, DWORD(WINAPI*)(LPCSTR shortPath, LPSTR longPath, DWORD size))
// 64-bit XP and 2003 SP1 on; 32-bit systems before Vista lack them.
SWEEP_ENTRY_POINT(kKernel32, Wow64DisableWow64FsRedirection, BOOL(WINAPI*)(void** previous))
SWEEP_ENTRY_POINT(kKernel32, Wow64RevertWow64FsRedirection, BOOL(WINAPI*)(void* previous))
// XP SP2 and later: whether a process runs under WOW64.
SWEEP_ENTRY_POINT(kKernel32, IsWow64Process, BOOL(WINAPI*)(HANDLE process, PBOOL wow64))
// Not on 95/98/ME.
SWEEP_ENTRY_POINT(kKernel32, GetProcessAffinityMask,
                  BOOL(WINAPI*)(HANDLE process, DWORD_PTR* processMask, DWORD_PTR* systemMask))

// ---- advapi32: imported (the registry), so already loaded -------------------

// 95/98/ME's have no token calls that work.
SWEEP_ENTRY_POINT(kAdvapi32, OpenProcessToken, BOOL(WINAPI*)(HANDLE process, DWORD access, HANDLE* token))
SWEEP_ENTRY_POINT(kAdvapi32, LookupPrivilegeValueA, BOOL(WINAPI*)(LPCSTR system, LPCSTR name, LUID* luid))
SWEEP_ENTRY_POINT(kAdvapi32, AdjustTokenPrivileges,
                  BOOL(WINAPI*)(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* state, DWORD length,
                                TOKEN_PRIVILEGES* previous, DWORD* returned))
// The Event Log's, for /eventlog; Windows 95's advapi32 lacks them.
SWEEP_ENTRY_POINT(kAdvapi32, RegisterEventSourceA, HANDLE(WINAPI*)(LPCSTR server, LPCSTR source))
SWEEP_ENTRY_POINT(kAdvapi32, ReportEventW,
                  BOOL(WINAPI*)(HANDLE source, WORD type, WORD category, DWORD eventId, PSID user, WORD count,
                                DWORD dataSize, LPCWSTR* strings, LPVOID data))
SWEEP_ENTRY_POINT(kAdvapi32, DeregisterEventSource, BOOL(WINAPI*)(HANDLE source))

// ---- user32: imported, so already loaded; 95/98/ME have no window stations --

SWEEP_ENTRY_POINT(kUser32, GetProcessWindowStation, HWINSTA(WINAPI*)())
SWEEP_ENTRY_POINT(kUser32, GetUserObjectInformationA,
                  BOOL(WINAPI*)(HANDLE object, int index, void* information, DWORD size, DWORD* needed))

// ---- PSAPI.DLL: loaded by its full path in the system folder at the first
// PSAPI call, and again at each while it cannot be (BindPsapi) -------------

SWEEP_ENTRY_POINT(kPsapi, EnumProcesses, BOOL(WINAPI*)(DWORD* ids, DWORD bytes, DWORD* bytesReturned))
SWEEP_ENTRY_POINT(kPsapi, GetModuleFileNameExW,
                  DWORD(WINAPI*)(HANDLE process, HMODULE module, LPWSTR name, DWORD size))
SWEEP_ENTRY_POINT(kPsapi, EnumProcessModules,
                  BOOL(WINAPI*)(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* needed))

#undef SWEEP_ENTRY_POINT
