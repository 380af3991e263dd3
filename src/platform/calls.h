// Every call of the operating-system boundary, each declared once. A file
// read several times (no include guard): whoever includes it first defines
//
//   SWEEP_CALL(room, name, result, (parameters), (arguments), failure value, last error)
//     a call whose failure answer is its failure value, with the last error
//     the calling thread then reads (GetLastError);
//   SWEEP_CALL_BY_HAND(room, name, result, (parameters), (arguments))
//     a call whose failure answer does more than return a value (a release
//     that still gives the handle up, an out parameter that is cleared or
//     receives the error): written by hand after the generated part of
//     FailureValues (tests/support/faults.h), which checks at
//     compile time that it was;
//   SWEEP_CALL_UNCOUNTED(room, name, result, (parameters), (arguments))
//     read once when the services are made; it never fails and is never
//     counted;
//
// where room is the part of the system the call belongs to (System, Files,
// Folders, Processes, Registry, EventLog, Desktop: the sections below, the
// Event Log's registry calls the registry's), and this file undefines all
// three. From it come the members of Services
// (services.h); the fake's members (tests/fake/fake_services.h: each takes
// the fake's lock, writes the call's line in the call log, its detail the
// first Text or WideText argument, and hands the call to the room the row
// names) and each room's declarations of its calls (fake_room_calls.h); the
// call names (Call, tests/support/call_names.h), ForwardingServices,
// FailureValues and the fault layer (tests/support). A new call is written
// in four places: its row here; its real body in its room's file in win32/;
// its fake body, a plain member function of the room the row names
// (fake_files.cpp and the others); and a contract check
// (tests/contract/contract_checks.cpp, CONTRACT_CHECK). Besides, a static
// import is a line of the pinned import list (tests/wine/imports), and an
// entry point bound at run time a row of win32/entry_points.h instead.
//
// Each call mirrors one Win32 call (named in its comment) and keeps its
// failure value, so the callers' handling of every failure can be tested.
// An injected failure leaves kErrorInjected (ERROR_IO_DEVICE) as the last
// error unless the call says otherwise.

// For those that need only the signature (a name passed on is expanded, so
// whoever makes strings of the names defines this one too).
#ifndef SWEEP_CALL_BY_HAND
#define SWEEP_CALL_BY_HAND(room, name, result, parameters, arguments) \
  SWEEP_CALL(room, name, result, parameters, arguments, , )
#endif
#ifndef SWEEP_CALL_UNCOUNTED
#define SWEEP_CALL_UNCOUNTED(room, name, result, parameters, arguments)
#endif

// ---- System ------------------------------------------------------------------

// GetVersionExA, read once when the services are created; both 0 if it failed.
SWEEP_CALL_UNCOUNTED(System, Version, OsVersion, (), ())
// GetCommandLineA: the process's own copy of its command line, the
// program's name first, valid for the whole run. Windows never fails it;
// nullptr is its failure value here, read as a line without arguments.
SWEEP_CALL(System, GetCommandLine, const char*, (), (), nullptr, kErrorInjected)
// GetLastError: the calling thread's last error, right after a failed call.
SWEEP_CALL(System, GetLastError, std::uint32_t, (), (), 0, kErrorInjected)
// GetSystemWindowsDirectoryA, bound from kernel32 at start (2000 and
// later, and NT 4.0 Terminal Server): the characters copied, 0 on failure,
// also when the call is missing.
SWEEP_CALL(System, GetSystemWindowsDirectory, std::uint32_t, (char* buffer, std::uint32_t size), (buffer, size),
           0, kErrorInjected)
// GetWindowsDirectoryA: the characters copied, 0 on failure.
SWEEP_CALL(System, GetWindowsDirectory, std::uint32_t, (char* buffer, std::uint32_t size), (buffer, size), 0,
           kErrorInjected)
// GetSystemTime: now, in UTC. Windows never fails it: a failure still tells
// the time (the answer beneath).
SWEEP_CALL_BY_HAND(System, GetSystemTime, void, (SystemTime & time), (time))
// GetComputerNameA(buffer, &size): size receives the length without its
// NUL. False on failure.
SWEEP_CALL(System, GetComputerName, bool, (char* buffer, std::uint32_t& size), (buffer, size), false,
           kErrorInjected)
// GetSystemInfo. Windows never fails it; false is its failure value here,
// and info is then left unchanged.
SWEEP_CALL(System, GetSystemInfo, bool, (SystemInfo & info), (info), false, kErrorInjected)
// GetProcessAffinityMask(current process), bound from kernel32 at
// start: the processors this process may run on, one bit each. False on
// failure or where the call is missing (Windows 95/98/ME).
SWEEP_CALL(System, GetProcessAffinityMask, bool, (std::uint32_t & processMask), (processMask), false,
           kErrorInjected)
// Sleep. A failure sleeps not at all.
SWEEP_CALL_BY_HAND(System, Sleep, void, (std::uint32_t milliseconds), (milliseconds))
// CreateThread(no security, default stack, start, argument, 0, &id): a
// thread running start(argument). kNoHandle on failure; closed with
// CloseHandle once it has ended.
SWEEP_CALL(System, CreateThread, Handle, (ThreadStart start, void* argument), (start, argument), kNoHandle,
           kErrorInjected)
// SetThreadPriority(thread, priority).
SWEEP_CALL(System, SetThreadPriority, bool, (Handle thread, int priority), (thread, priority), false,
           kErrorInjected)
// WaitForSingleObject(handle, milliseconds): kWaitObject0 when it is
// signalled (a thread: it has ended), kWaitTimeout, or kWaitFailed.
SWEEP_CALL(System, WaitForSingleObject, std::uint32_t, (Handle handle, std::uint32_t milliseconds),
           (handle, milliseconds), kWaitFailed, kErrorInjected)
// CloseHandle, for files, mappings, processes, snapshots and threads. A
// failed close still gives the handle up (through the services beneath), so
// that it is released exactly once.
SWEEP_CALL_BY_HAND(System, CloseHandle, bool, (Handle handle), (handle))

// Wow64DisableWow64FsRedirection(&previous), bound from kernel32 at
// start (64-bit XP and 2003 SP1 on): paths on this thread mean what they
// say until reverted, so that a 32-bit program reaches the real System32.
// False on failure, where the call is missing, and outside WOW64 (where
// nothing is redirected).
SWEEP_CALL(System, DisableFileSystemRedirection, bool, (std::uintptr_t & previous), (previous), false,
           kErrorInjected)
// Wow64RevertWow64FsRedirection(previous), bound as above. False on failure.
SWEEP_CALL(System, RevertFileSystemRedirection, bool, (std::uintptr_t previous), (previous), false,
           kErrorInjected)

// IsWow64Process(this process, &wow64), bound from kernel32 at first use
// (XP SP2 and later): whether this 32-bit program runs on 64-bit Windows.
// False on failure and where the call is missing (no 64-bit Windows lacks
// it), wow64 then unchanged.
SWEEP_CALL(System, IsWow64Process, bool, (bool& wow64), (wow64), false, kErrorInjected)

// ---- Files ---------------------------------------------------------------------

// CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, no
// security, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN),
// on the NT family with FILE_SHARE_DELETE too (95/98/ME refuse it), so that
// another handle with DELETE access cannot keep a file from being read.
// kInvalidHandle on failure.
SWEEP_CALL(Files, OpenFileForReading, Handle, (const Text& name), (name), kInvalidHandle, kErrorInjected)
// GetFileInformationByHandle: which file the handle reaches (known set).
// False on failure, identity then unchanged.
SWEEP_CALL(Files, GetFileIdentity, bool, (Handle file, FileIdentity& identity), (file, identity), false,
           kErrorInjected)
// GetFileSize(file, &high): the size when the high word is 0. False when the
// call failed or the file is 4 GiB or more (the high word not 0), size then
// unchanged. (The fake holds its files in memory and never has one so large.)
SWEEP_CALL(Files, GetFileSize, bool, (Handle file, std::uint32_t& size), (file, size), false, kErrorInjected)
// GetFileInformationByHandle: attributes and link count. False on failure.
SWEEP_CALL(Files, GetFileInformationByHandle, bool, (Handle file, FileInformation& information),
           (file, information), false, kErrorInjected)
// NtQueryInformationFile(file, FileInternalInformation), bound from ntdll
// at start: the file's index on its volume (GetFileIdentity's index)
// without the volume's serial, which GetFileInformationByHandle asks the
// volume for (under Wine a round trip to its mount manager). False on
// failure, and on 95/98/ME, which have no such call; index then unchanged.
SWEEP_CALL(Files, GetFileIndex, bool, (Handle file, std::uint64_t& index), (file, index), false,
           kErrorInjected)
// GetFileType: kFileTypeUnknown on failure.
SWEEP_CALL(Files, GetFileType, std::uint32_t, (Handle file), (file), kFileTypeUnknown, kErrorInjected)
// ReadFile(file, buffer, size, &read, not overlapped); read receives the
// bytes read, fewer than size at the end of the file (0 on failure).
SWEEP_CALL_BY_HAND(Files, ReadFile, bool, (Handle file, void* buffer, std::uint32_t size, std::uint32_t& read),
                   (file, buffer, size, read))
// CreateFileMappingA(file, no security, PAGE_READONLY, size's high word,
// size's low word, no name): a mapping of the file's first size bytes, 0
// for all of them. It fails when the file is shorter than size. kNoHandle
// on failure.
SWEEP_CALL(Files, CreateFileMapping, Handle, (Handle file, std::uint64_t size), (file, size), kNoHandle,
           kErrorInjected)
// MapViewOfFile(mapping, FILE_MAP_READ, offset's high word, offset's low
// word, length): offset is a multiple of the allocation granularity and the
// view lies within the mapping; length 0 maps it to its end. nullptr on
// failure; released with UnmapView.
SWEEP_CALL(Files, MapViewOfFile, const unsigned char*, (Handle mapping, std::uint64_t offset, std::uint32_t length),
           (mapping, offset, length), nullptr, kErrorInjected)
// Runs read(), which reads bytes of the view's first size bytes. Returns
// false when a read fault at an address inside them (a fault of the
// storage behind the view) interrupted it; any other fault or exception
// is passed on. A fault leaves read() by a jump that runs no destructors,
// so read() may create nothing that has one and must leave what it works
// on usable at every step (a hash fed from the view, a copy into memory
// it was given). A failure reads nothing.
SWEEP_CALL(Files, ReadMappedBytes, bool,
           (const unsigned char* view, std::uint32_t size, const std::function<void()>& read),
           (view, size, read), false, kErrorInjected)
// UnmapViewOfFile. A failure still unmaps, as CloseHandle still closes.
SWEEP_CALL_BY_HAND(Files, UnmapView, bool, (const unsigned char* view), (view))
// DeleteFileA.
SWEEP_CALL(Files, DeleteFile, bool, (const Text& path), (path), false, kErrorInjected)
// CreateFileA(path, DELETE | GENERIC_READ | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ |
// FILE_SHARE_WRITE | FILE_SHARE_DELETE, no security, OPEN_EXISTING,
// FILE_ATTRIBUTE_NORMAL), NT family only: the handle that checks, reads
// again, clears a read-only attribute and deletes. kInvalidHandle on failure.
SWEEP_CALL(Files, OpenFileForDeletion, Handle, (const Text& path), (path), kInvalidHandle, kErrorInjected)
// NtSetInformationFile(file, FileDispositionInformation, {TRUE}), bound from
// ntdll at start: the file the handle reaches is deleted when the handle
// is closed. False when refused (read-only, a running image) or unavailable.
SWEEP_CALL(Files, SetDeleteDisposition, bool, (Handle file), (file), false, kErrorInjected)
// NtSetInformationFile(file, FileDispositionInformationEx, {FILE_DISPOSITION_DELETE
// | FILE_DISPOSITION_POSIX_SEMANTICS}), bound from ntdll at start
// (Windows 10 1709 and later): the name goes at once, whatever other
// handles are open. False when refused or unavailable.
SWEEP_CALL(Files, SetPosixDeleteDisposition, bool, (Handle file), (file), false, kErrorInjected)
// GetFileAttributesA(path): kInvalidFileAttributes on failure, lastError
// then receiving GetLastError (a file whose deletion is pending gives
// ERROR_ACCESS_DENIED, one that is gone ERROR_FILE_NOT_FOUND). A failure
// gives ERROR_ACCESS_DENIED: a file still there.
SWEEP_CALL_BY_HAND(Files, GetFileAttributes, std::uint32_t, (const Text& path, std::uint32_t& lastError),
                   (path, lastError))
// CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, no security,
// create ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, plus
// FILE_FLAG_OPEN_REPARSE_POINT on the NT family, so a link is opened as
// itself and never followed). kInvalidHandle on failure.
SWEEP_CALL(Files, OpenFileForAppending, Handle, (const Text& path, bool create), (path, create), kInvalidHandle,
           kErrorInjected)
// MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, ...): a name of
// the log's path as the NT calls take it, for opening the log's folders
// each through the one before. False on failure, wide then unchanged.
SWEEP_CALL(Files, ToWideName, bool, (const Text& text, WideText& wide), (text, wide), false, kErrorInjected)
// SetFilePointer(file, 0, no high part, FILE_END): false on failure.
SWEEP_CALL(Files, SetFilePointerToEnd, bool, (Handle file), (file), false, kErrorInjected)
// GetFinalPathNameByHandleA(file, buffer, size, VOLUME_NAME_DOS), bound from
// kernel32 at start (Vista and later): the length copied, larger than
// size when it did not fit, 0 on failure or where the call is missing.
SWEEP_CALL(Files, GetFinalPathNameByHandle, std::uint32_t, (Handle file, char* buffer, std::uint32_t size),
           (file, buffer, size), 0, kErrorInjected)
// GetFullPathNameA(path, size, buffer, no file part): as GetFinalPathNameByHandle.
SWEEP_CALL(Files, GetFullPathName, std::uint32_t, (const Text& path, char* buffer, std::uint32_t size),
           (path, buffer, size), 0, kErrorInjected)
// GetLongPathNameA, bound from kernel32 at start (NT 4.0 lacks it): as
// GetFinalPathNameByHandle.
SWEEP_CALL(Files, GetLongPathName, std::uint32_t, (const Text& path, char* buffer, std::uint32_t size),
           (path, buffer, size), 0, kErrorInjected)
// GetShortPathNameA (95 and NT 3.5 on): the 8.3 form of an existing path,
// as GetFinalPathNameByHandle; a name without an 8.3 form comes back as
// it is.
SWEEP_CALL(Files, GetShortPathName, std::uint32_t, (const Text& path, char* buffer, std::uint32_t size),
           (path, buffer, size), 0, kErrorInjected)

// GetFileSize(file, &high): the whole size of the open file, 4 GiB and
// more too, as the handle sees it now (a folder's entry may be stale).
// False on failure (INVALID_FILE_SIZE with an error), size then unchanged.
SWEEP_CALL(Files, GetFullFileSize, bool, (Handle file, std::uint64_t& size), (file, size), false, kErrorInjected)
// NtSetInformationFile(file, FileBasicInformation, {times 0 (unchanged),
// attributes}), bound from ntdll at start: sets the attributes of the
// file a deletion's handle reaches (OpenFileForDeletion, OpenRelative's
// FileForDeletion; only those Windows lets be set; none left is sent as
// FILE_ATTRIBUTE_NORMAL). False when refused or
// unavailable (95/98/ME).
SWEEP_CALL(Files, SetFileAttributesThroughHandle, bool, (Handle file, std::uint32_t attributes), (file, attributes),
           false, kErrorInjected)
// SetFileAttributesA(path, attributes), as above: 95/98/ME's way, which
// have no handles to set them through. False on failure.
SWEEP_CALL(Files, SetFileAttributes, bool, (const Text& path, std::uint32_t attributes), (path, attributes), false,
           kErrorInjected)
// FindFirstFileNameW, FindNextFileNameW and FindClose, bound from kernel32
// at start (Vista and later; Wine 8.0 lacks them): every name (hard
// link) of the file at path, as Windows lists it, from the root of the
// file's own volume ("\Users\x.exe", wherever that volume is mounted), in
// the ANSI code page. False when the calls are missing or fail, and when a
// name does not survive the code page unchanged (it could not be opened
// by it); names then undefined.
SWEEP_CALL(Files, ListFileNames, bool, (const Text& path, std::vector<Text>& names), (path, names), false,
           kErrorInjected)
// GetVolumePathNameW, bound from kernel32 at start (2000 and later):
// the path the volume that path lies on is mounted at, with its backslash
// ("C:\", or a folder "C:\Mount\Data\" where a volume is mounted there),
// in the ANSI code page; a folder mounted on the way counts, a junction
// to another volume's folder does not. False when the call is missing or
// fails, and when either path does not survive the code page unchanged;
// mountPath then unchanged.
SWEEP_CALL(Files, GetVolumePathName, bool, (const Text& path, Text& mountPath), (path, mountPath), false,
           kErrorInjected)

// ---- Folders and drives, for the full scan ---------------------------------------

// GetLogicalDriveStringsA(size, buffer): the length of the list of drive
// roots ("C:\", NUL, "D:\", NUL, ..., NUL) without its last NUL; larger
// than size when it did not fit (nothing copied then); 0 on failure.
SWEEP_CALL(Folders, GetLogicalDriveStrings, std::uint32_t, (std::uint32_t size, char* buffer), (size, buffer), 0,
           kErrorInjected)
// GetDriveTypeA(root): DRIVE_FIXED and the others; DRIVE_UNKNOWN on failure.
SWEEP_CALL(Folders, GetDriveType, std::uint32_t, (const Text& root), (root), kDriveUnknown, kErrorInjected)
// GetVolumeInformationA(root, no name, no file system, serial only).
// False on failure, serial then unchanged.
SWEEP_CALL(Folders, GetVolumeInformation, bool, (const Text& root, std::uint32_t& serial), (root, serial), false,
           kErrorInjected)
// FindFirstFileA(pattern, data): kInvalidHandle on failure, and error then
// receives GetLastError() (ERROR_FILE_NOT_FOUND when nothing matched).
SWEEP_CALL_BY_HAND(Folders, FindFirstFile, Handle, (const Text& pattern, FindData& data, std::uint32_t& error),
                   (pattern, data, error))
// FindNextFileA: false when no entry came, and error then receives
// GetLastError() (ERROR_NO_MORE_FILES at the end of the listing).
SWEEP_CALL_BY_HAND(Folders, FindNextFile, bool, (Handle find, FindData& data, std::uint32_t& error),
                   (find, data, error))
// FindClose, for what FindFirstFile handed out. A failure still closes.
SWEEP_CALL_BY_HAND(Folders, FindClose, bool, (Handle find), (find))
// CreateFileA(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE |
// FILE_SHARE_DELETE, no security, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS):
// a folder, for its identity and its listing (NT family). kInvalidHandle
// on failure.
SWEEP_CALL(Folders, OpenFolder, Handle, (const Text& path), (path), kInvalidHandle, kErrorInjected)
// NtQueryDirectoryFile(folder, class, restart) in the class, and where
// Windows refuses it the fallback, that platform/listing_buffer.h chooses
// (FileIdBothDirectoryInformation; FileBothDirectoryInformation, without
// file ids, on NT 4.0 and where 2000 or a file system refuses the other),
// the buffer read there, bound from ntdll at start: the next
// entries of a folder OpenFolder or OpenRelative opened (restart: from
// the first), as FindFirstFileA and FindNextFileA give them for
// "FOLDER\*", each with its UTF-16 name as it came and, where the listing
// gave one, its file id; with oneEntry, one entry only (ReturnSingleEntry),
// so that a caller holding many listings at once need hold no more of
// each. False when none came, error then
// ERROR_NO_MORE_FILES at the end, ERROR_FILE_NOT_FOUND when the folder
// lists nothing at all (a drive's empty root), ERROR_INVALID_DATA for a
// buffer not laid out as Windows writes it, else the Windows error; and on
// 95/98/ME, which have no such call. A failure gives no entries.
SWEEP_CALL_BY_HAND(Folders, ReadFolderEntries, bool,
                   (Handle folder, bool restart, std::vector<FolderEntry>& entries, std::uint32_t& error,
                    bool oneEntry),
                   (folder, restart, entries, error, oneEntry))
// NtCreateFile(&handle, access, {RootDirectory = folder, ObjectName = name},
// &status, no size, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ |
// FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, options, no EA), bound
// from ntdll at start. A folder: FILE_LIST_DIRECTORY |
// FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_DIRECTORY_FILE; a file for
// reading: GENERIC_READ, FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY; a
// file for deletion: DELETE | GENERIC_READ | FILE_WRITE_ATTRIBUTES,
// FILE_NON_DIRECTORY_FILE (as OpenFileForDeletion); a log: GENERIC_WRITE | SYNCHRONIZE, sharing read
// only, FILE_OPEN or FILE_CREATE, FILE_NON_DIRECTORY_FILE (as
// OpenFileForAppending); all FILE_SYNCHRONOUS_IO_NONALERT, and
// FILE_OPEN_REPARSE_POINT from 2000 on (a link is opened as itself).
// kInvalidHandle on failure (also where a file system refuses relative
// opens, and on 95/98/ME), error then receiving RtlNtStatusToDosError of
// the status (a file whose deletion is pending: ERROR_ACCESS_DENIED; one
// that is gone: ERROR_FILE_NOT_FOUND), except that a log's name already
// there reads ERROR_FILE_EXISTS, as CREATE_NEW gives it. A failure gives
// kErrorInjected as error too: never a file that is gone.
SWEEP_CALL_BY_HAND(Folders, OpenRelative, Handle,
                   (Handle folder, const WideText& name, RelativeOpen kind, std::uint32_t& error),
                   (folder, name, kind, error))
// NtQueryInformationFile(file, FileAttributeTagInformation), bound from
// ntdll at start (2000 and later): the attributes and reparse tag seen
// through the handle. False on failure, both then unchanged.
SWEEP_CALL(Folders, GetFileAttributeTag, bool, (Handle file, std::uint32_t& attributes, std::uint32_t& tag),
           (file, attributes, tag), false, kErrorInjected)

// ---- Processes ----------------------------------------------------------------

// EnumProcesses from PSAPI.dll, which is loaded by its full path in the
// system folder at first use (and again while it cannot be loaded): false
// when the call failed or PSAPI is missing.
SWEEP_CALL(Processes, EnumProcesses, bool, (std::uint32_t * ids, std::uint32_t bytes, std::uint32_t& bytesReturned),
           (ids, bytes, bytesReturned), false, kErrorInjected)
// OpenProcess(access, not inheritable, id). kNoHandle on failure.
SWEEP_CALL(Processes, OpenProcess, Handle, (std::uint32_t access, std::uint32_t processId), (access, processId),
           kNoHandle, kErrorInjected)
// GetModuleFileNameExW(process, no module, buffer, size): UTF-16 units
// copied, 0 on failure (also when PSAPI is missing).
SWEEP_CALL(Processes, GetModuleFileNameEx, std::uint32_t, (Handle process, char16_t* buffer, std::uint32_t size),
           (process, buffer, size), 0, kErrorInjected)
// QueryFullProcessImageNameW(process, 0, buffer, &size), bound from
// kernel32 at start (Vista and later; it reads suspended processes and,
// from WOW64, 64-bit ones): size is the buffer's size in UTF-16 units in,
// the units copied out. False on failure, also when the call is missing.
SWEEP_CALL(Processes, QueryFullProcessImageName, bool, (Handle process, char16_t* buffer, std::uint32_t& size),
           (process, buffer, size), false, kErrorInjected)
// RtlUpcaseUnicodeString(&upper, &name, allocate), bound from ntdll at
// start: name in capitals as the system's case table has them, the
// table the file systems compare names by (never a locale's). False on
// failure and on 95/98/ME, upper then unchanged.
SWEEP_CALL(Processes, UpcaseName, bool, (const WideText& name, WideText& upper), (name, upper), false, kErrorInjected)
// WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, ...) and back: a UTF-16
// name in the ANSI code page, only where the code page carries it unchanged
// (never a look-alike by best fit). False otherwise and on failure, text
// then unchanged.
SWEEP_CALL(Processes, ToAnsiName, bool, (const WideText& wide, Text& text), (wide, text), false, kErrorInjected)

// EnumProcessModules(process, &module, sizeof module, &needed) from PSAPI:
// the address of the first module the process's loader lists, its main
// program's image; where the loader lists none yet (a process started
// suspended), the PEB's ImageBaseAddress (NtQueryInformationProcess,
// ProcessBasicInformation, or under WOW64 ProcessWow64Information), bound
// from ntdll at start. False on failure, base then unchanged: from this
// 32-bit program for a 64-bit process, whose memory it cannot read, and on
// 95/98/ME.
SWEEP_CALL(Processes, GetMainModuleBase, bool, (Handle process, std::uint64_t& base), (process, base), false,
           kErrorInjected)
// ReadProcessMemory(process, address, buffer, size, &read), for a process
// opened with PROCESS_VM_READ: true only when all size bytes came (read
// receives how many did; ERROR_PARTIAL_COPY when some lie beyond what the
// process maps). An address beyond 4 GiB is refused.
SWEEP_CALL(Processes, ReadProcessMemory, bool,
           (Handle process, std::uint64_t address, void* buffer, std::uint32_t size, std::uint32_t& read),
           (process, address, buffer, size, read), false, kErrorInjected)

// CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0), bound from kernel32 at
// start: kInvalidHandle on failure, kNoHandle when ToolHelp32 is missing.
SWEEP_CALL(Processes, CreateProcessSnapshot, Handle, (), (), kInvalidHandle, kErrorInjected)
// Process32First / Process32Next with dwSize 296: false when no record came.
SWEEP_CALL(Processes, Process32First, bool, (Handle snapshot, ProcessRecord& record), (snapshot, record), false,
           kErrorInjected)
SWEEP_CALL(Processes, Process32Next, bool, (Handle snapshot, ProcessRecord& record), (snapshot, record), false,
           kErrorInjected)
// TerminateProcess.
SWEEP_CALL(Processes, TerminateProcess, bool, (Handle process, std::uint32_t exitCode), (process, exitCode), false,
           kErrorInjected)
// NtSuspendProcess(process), bound from ntdll at start (XP and later):
// every thread of the process suspended once more, so that it runs no code
// until resumed or ended. False on failure, the last error then
// RtlNtStatusToDosError of the status; where the call is missing (2000, NT
// 4.0) false with ERROR_PROC_NOT_FOUND.
SWEEP_CALL(Processes, SuspendProcess, bool, (Handle process), (process), false, kErrorInjected)
// NtResumeProcess(process), bound as SuspendProcess: one suspension of each
// thread undone. False as SuspendProcess.
SWEEP_CALL(Processes, ResumeProcess, bool, (Handle process), (process), false, kErrorInjected)
// CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0), bound from kernel32 at
// start: every thread of the system. kInvalidHandle on failure, kNoHandle
// when ToolHelp32 is missing (NT 4.0).
SWEEP_CALL(Processes, CreateThreadSnapshot, Handle, (), (), kInvalidHandle, kErrorInjected)
// Thread32First / Thread32Next with dwSize 28: false when no record came.
SWEEP_CALL(Processes, Thread32First, bool, (Handle snapshot, ThreadRecord& record), (snapshot, record), false,
           kErrorInjected)
SWEEP_CALL(Processes, Thread32Next, bool, (Handle snapshot, ThreadRecord& record), (snapshot, record), false,
           kErrorInjected)
// OpenThread(access, not inheritable, id), bound from kernel32 at start
// (2000 and ME on). kNoHandle on failure, and where the call is missing
// (95, 98, NT 4.0) with ERROR_PROC_NOT_FOUND.
SWEEP_CALL(Processes, OpenThread, Handle, (std::uint32_t access, std::uint32_t threadId), (access, threadId), kNoHandle,
           kErrorInjected)
// SuspendThread(thread): false when it answered (DWORD)-1.
SWEEP_CALL(Processes, SuspendThread, bool, (Handle thread), (thread), false, kErrorInjected)
// ResumeThread(thread): false when it answered (DWORD)-1.
SWEEP_CALL(Processes, ResumeThread, bool, (Handle thread), (thread), false, kErrorInjected)
// OpenProcessToken(this process, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY),
// LookupPrivilegeValueA("SeDebugPrivilege"), AdjustTokenPrivileges and
// CloseHandle, bound from advapi32 at start (NT 3.1 and later): lets
// an administrator open the processes of other users. False when any of
// them fails, the privilege is not the token's (ERROR_NOT_ALL_ASSIGNED),
// or the calls are missing (95/98/ME).
SWEEP_CALL(Processes, EnableDebugPrivilege, bool, (), (), false, kErrorInjected)

// ---- Registry and environment -------------------------------------------------

// ExpandEnvironmentStringsA(source, buffer, size): the size the expansion
// needs, in bytes with its NUL (larger than size when it did not fit); 0 on failure.
SWEEP_CALL(Registry, ExpandEnvironmentStrings, std::uint32_t, (const Text& source, char* buffer, std::uint32_t size),
           (source, buffer, size), 0, kErrorInjected)
// RegOpenKeyA; on success key receives the opened key. A failure answers
// ERROR_FILE_NOT_FOUND.
SWEEP_CALL(Registry, RegOpenKey, long, (RootKey root, const Text& subkey, Handle& key), (root, subkey, key),
           kErrorFileNotFound, kErrorInjected)
// RegQueryValueExA(key, name, no reserved, type not asked, buffer, &size).
SWEEP_CALL(Registry, RegQueryValue, long, (Handle key, const Text& name, unsigned char* buffer, std::uint32_t& size),
           (key, name, buffer, size), kErrorFileNotFound, kErrorInjected)
// RegCloseKey. A failure (ERROR_INVALID_HANDLE) still closes the key.
SWEEP_CALL_BY_HAND(Registry, RegCloseKey, long, (Handle key), (key))

// The autostart entries' calls, in advapi32 from Windows 95 and NT 3.1 on.
// Each answers the Windows error (ERROR_FILE_NOT_FOUND when the key or value
// is not there, ERROR_ACCESS_DENIED when refused); a failure answers
// ERROR_ACCESS_DENIED, what it would receive untouched.
//
// RegOpenKeyExA(root, subkey, options, access, &key): the access rights and
// options as the caller chose them (KEY_WOW64_* among the rights only on
// 64-bit Windows; REG_OPTION_OPEN_LINK only on the NT family). An empty
// subkey opens the root itself again.
SWEEP_CALL(Registry, RegOpenKeyWithAccess, long,
           (RootKey root, const Text& subkey, std::uint32_t options, std::uint32_t access, Handle& key),
           (root, subkey, options, access, key), kErrorAccessDenied, kErrorInjected)
// RegEnumKeyExA(key, index, name, &size, ...): the name of the index-th
// subkey of a key opened with KEY_ENUMERATE_SUB_KEYS; ERROR_NO_MORE_ITEMS
// past the last.
SWEEP_CALL(Registry, RegEnumKey, long, (Handle key, std::uint32_t index, Text& name), (key, index, name),
           kErrorAccessDenied, kErrorInjected)
// RegEnumValueA(key, index, name, &nameSize, no reserved, &type, data,
// &dataSize) of a key opened with KEY_QUERY_VALUE: the index-th value's
// name, type and data, at most dataLimit bytes; ERROR_MORE_DATA (nothing
// received) when the data is longer, ERROR_NO_MORE_ITEMS past the last.
SWEEP_CALL(Registry, RegEnumValue, long,
           (Handle key, std::uint32_t index, std::uint32_t dataLimit, Text& name, std::uint32_t& type,
            std::string& data),
           (key, index, dataLimit, name, type, data), kErrorAccessDenied, kErrorInjected)
// RegQueryValueExA(key, name, no reserved, &type, data, &size): a value's
// type and data, at most dataLimit bytes (ERROR_MORE_DATA, nothing received,
// when longer).
SWEEP_CALL(Registry, RegQueryValueData, long,
           (Handle key, const Text& name, std::uint32_t dataLimit, std::uint32_t& type, std::string& data),
           (key, name, dataLimit, type, data), kErrorAccessDenied, kErrorInjected)
// RegDeleteValueA(key, name) of a key opened with KEY_SET_VALUE.
SWEEP_CALL(Registry, RegDeleteValue, long, (Handle key, const Text& name), (key, name), kErrorAccessDenied,
           kErrorInjected)

// ---- The Event Log (/eventlog), NT family -------------------------------------
// The registry calls are in advapi32 from Windows 95 and NT 3.1 on, and are
// the registry's room; the event calls are bound from advapi32 at start.

// RegOpenKeyExA(root, subkey, 0, KEY_CREATE_SUB_KEY, &key): a key to create
// subkeys under. The Windows error on failure (ERROR_FILE_NOT_FOUND when it
// is not there, ERROR_ACCESS_DENIED when refused); a failure answers
// ERROR_ACCESS_DENIED.
SWEEP_CALL(Registry, RegOpenKeyForSubkeys, long, (RootKey root, const Text& subkey, Handle& key), (root, subkey, key),
           kErrorAccessDenied, kErrorInjected)
// RegOpenKeyExA(root, subkey, options, KEY_QUERY_VALUE, &key): a key to
// read values of. With REG_OPTION_OPEN_LINK (NT family) a key that is a
// registry link opens as itself, its SymbolicLinkValue readable, not as the
// key it leads to; links on the way to it are followed all the same. The
// Windows error on failure (ERROR_FILE_NOT_FOUND when no key of that name
// is there), key then untouched; a failure answers ERROR_ACCESS_DENIED.
SWEEP_CALL(Registry, RegOpenKeyToQuery, long, (RootKey root, const Text& subkey, std::uint32_t options, Handle& key),
           (root, subkey, options, key), kErrorAccessDenied, kErrorInjected)
// RegQueryValueExA(key, name, no reserved, &type, no data, no size): the
// type of a value. The Windows error on failure (ERROR_FILE_NOT_FOUND when
// the key has no such value), type then untouched; a failure answers
// ERROR_ACCESS_DENIED.
SWEEP_CALL(Registry, RegQueryValueType, long, (Handle key, const Text& name, std::uint32_t& type), (key, name, type),
           kErrorAccessDenied, kErrorInjected)
// RegCreateKeyExA(parent, subkey, 0, no class, options, KEY_SET_VALUE, no
// security, &key, &disposition): options REG_OPTION_NON_VOLATILE, with
// REG_OPTION_OPEN_LINK (NT family) a key that is a link is opened as itself
// rather than followed, so that its target is never created. created is
// true only for REG_CREATED_NEW_KEY. The Windows error on failure, key then
// untouched. A failure answers ERROR_ACCESS_DENIED, created false.
SWEEP_CALL_BY_HAND(Registry, RegCreateKeyEx, long,
                   (Handle parent, const Text& subkey, std::uint32_t options, Handle& key, bool& created),
                   (parent, subkey, options, key, created))
// RegSetValueExA(key, name, 0, type, bytes, size). The Windows error on
// failure; a failure answers ERROR_ACCESS_DENIED.
SWEEP_CALL(Registry, RegSetValue, long, (Handle key, const Text& name, std::uint32_t type, const std::string& bytes),
           (key, name, type, bytes), kErrorAccessDenied, kErrorInjected)
// RegisterEventSourceA(this machine, source): kNoHandle on failure (then
// GetLastError), also where the call is missing (95/98/ME's advapi32).
SWEEP_CALL(EventLog, RegisterEventSource, Handle, (const Text& source), (source), kNoHandle, kErrorInjected)
// ReportEventW(source, type, category 0, eventId, no user, the strings, no
// data): the strings in UTF-16, so that a path carries every character of
// its name. False on failure (then GetLastError).
SWEEP_CALL(EventLog, ReportEvent, bool,
           (Handle source, std::uint16_t type, std::uint32_t eventId, const std::vector<WideText>& strings),
           (source, type, eventId, strings), false, kErrorInjected)
// MultiByteToWideChar(CP_ACP, 0, text, ...): a text of the program's own in
// the ANSI code page, as UTF-16 for an event. False on failure, wide then
// undefined.
SWEEP_CALL(EventLog, WidenText, bool, (const Text& text, WideText& wide), (text, wide), false, kErrorInjected)
// DeregisterEventSource, for what RegisterEventSource handed out. False on
// failure; a failure still deregisters, as CloseHandle still closes.
SWEEP_CALL_BY_HAND(EventLog, DeregisterEventSource, bool, (Handle source), (source))

// ---- Output and the desktop ---------------------------------------------------------

// GetStdHandle(STD_OUTPUT_HANDLE): kNoHandle when the program was given
// none (a GUI program started without redirection), kInvalidHandle on
// failure. The handle belongs to the process, not to its caller: never closed.
SWEEP_CALL(Desktop, GetStandardOutput, Handle, (), (), kInvalidHandle, kErrorInjected)
// WriteFile(file, bytes, size, &written, not overlapped); written receives
// the bytes written, which may be fewer than size (0 on failure).
SWEEP_CALL_BY_HAND(Desktop, WriteFile, bool, (Handle file, const char* bytes, std::uint32_t size, std::uint32_t& written),
                   (file, bytes, size, written))
// MessageBoxA(no owner, text, title, style); returns when dismissed.
SWEEP_CALL(Desktop, MessageBox, int, (const Text& text, const Text& title, std::uint32_t style), (text, title, style),
           0, kErrorInjected)
// GetProcessWindowStation, bound from user32 at start (95/98/ME lack
// it): kNoHandle on failure or where it is missing. Never closed.
SWEEP_CALL(Desktop, GetProcessWindowStation, Handle, (), (), kNoHandle, kErrorInjected)
// GetUserObjectInformationA(object, UOI_FLAGS, USEROBJECTFLAGS): its
// dwFlags. Bound as GetProcessWindowStation; false on failure.
SWEEP_CALL(Desktop, GetUserObjectInformation, bool, (Handle object, std::uint32_t& flags), (object, flags), false,
           kErrorInjected)
// CreateDialogIndirectParamA of the progress window, shown at once: the
// title, a line for the folder being walked, a line of counts, a bar and
// a Cancel button. kNoHandle on failure (the scan then goes on without it).
SWEEP_CALL(Desktop, CreateProgressWindow, Handle, (const Text& title), (title), kNoHandle, kErrorInjected)
// SetDlgItemTextA of its two lines, and the bar at position of
// kProgressRange. False on failure.
SWEEP_CALL(Desktop, SetProgressWindowTexts, bool,
           (Handle window, const Text& folder, const Text& counts, std::uint32_t position),
           (window, folder, counts, position), false, kErrorInjected)
// PeekMessageA, IsDialogMessageA and DispatchMessageA of every message
// waiting for the thread's windows: true once Cancel (or Esc, or the
// window's close box) was pressed in this window.
SWEEP_CALL(Desktop, PeekProgressMessages, bool, (Handle window), (window), false, kErrorInjected)
// DestroyWindow. A failure still destroys it.
SWEEP_CALL_BY_HAND(Desktop, DestroyProgressWindow, bool, (Handle window), (window))
// SystemParametersInfoA(SPI_GETWORKAREA) and the message font of
// SPI_GETNONCLIENTMETRICS: how many lines of a message box fit the
// screen's work area. 0 on failure.
SWEEP_CALL(Desktop, GetWorkAreaLines, std::uint32_t, (), (), 0, kErrorInjected)
// DialogBoxIndirectParamA of a resizable window with the title, text in a
// scrolling read-only box (selectable, for copying) and OK; returns when
// dismissed: 1 (IDOK), or 0 when it could not be shown.
SWEEP_CALL(Desktop, ShowReportWindow, int, (const Text& text, const Text& title), (text, title), 0, kErrorInjected)

#undef SWEEP_CALL
#undef SWEEP_CALL_BY_HAND
#undef SWEEP_CALL_UNCOUNTED
