// The real Windows services: each member is the Win32 call its declaration in
// services.h names, through the ANSI entry points, for Windows 95 to 11.
// Functions that older systems lack (PSAPI, ToolHelp32, and newer calls of
// kernel32 and ntdll) are bound at run time (win32/nt_calls.h) so the program
// still loads where they are missing.
#include "platform/win32_services.h"
#include "platform/nt_status.h"
#include "platform/requests.h"
#include "platform/win32/code_page.h"
#include "platform/win32/nt_calls.h"
#include "platform/win32/read_guard.h"
#include "platform/win32_windows.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// <windows.h> maps these names to their A/W entry points; here they are the
// members of Services.
#undef CreateFileMapping
#undef DeleteFile
#undef ExpandEnvironmentStrings
#undef FindFirstFile
#undef FindNextFile
#undef GetDriveType
#undef GetLogicalDriveStrings
#undef GetVolumeInformation
#undef GetCommandLine
#undef GetComputerName
#undef GetFileAttributes
#undef SetFileAttributes
#undef GetFinalPathNameByHandle
#undef GetFullPathName
#undef GetLongPathName
#undef GetVolumePathName
#undef GetSystemWindowsDirectory
#undef GetUserObjectInformation
#undef GetWindowsDirectory
#undef MessageBox
#undef QueryFullProcessImageName
#undef RegOpenKey
#undef RegQueryValue
#undef RegisterEventSource
#undef RegCreateKeyEx
#undef RegSetValue
#undef ReportEvent

namespace platform {
namespace {

static_assert(sizeof(OSVERSIONINFOA) == 148, "GetVersionExA is passed a size of 148");
static_assert(sizeof(PROCESSENTRY32) == 296, "Process32First/Next are passed a dwSize of 296");
static_assert(sizeof(PROCESSENTRY32::szExeFile) == kExeFileSize, "szExeFile is copied whole");
static_assert(sizeof(THREADENTRY32) == 28, "Thread32First/Next are passed a dwSize of 28");
static_assert(sizeof(WIN32_FIND_DATAA::cFileName) == kFindNameSize, "cFileName is copied whole");
static_assert(sizeof(WIN32_FIND_DATAA::cAlternateFileName) == kAlternateNameSize,
              "cAlternateFileName is copied whole");

// Neither conversion checks or duplicates anything: it is the same system handle under another
// type, and a failure value (null or INVALID_HANDLE_VALUE) passes through unchanged.
HANDLE ToWin(Handle handle) { return reinterpret_cast<HANDLE>(handle); }
Handle FromWin(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

// Runs once, from the constructor. Newer Windows may report an older version to a program without
// a matching manifest; the code here only asks for the NT platform and for a major version of at
// least 5, which that does not upset.
OsVersion ReadVersion() {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return OsVersion{};
  return OsVersion{info.dwPlatformId, info.dwMajorVersion};
}

// The shared step of Process32First and Process32Next. A call that could not be bound gives false,
// just as the end of the list does, and record is left as it was.
bool WalkProcesses(ProcessWalkFunction walk, Handle snapshot, ProcessRecord& record) {
  if (walk == nullptr) return false;
  PROCESSENTRY32 entry = {};
  // The walk functions refuse an entry whose dwSize is not set, so it must be filled in before the
  // call.
  entry.dwSize = sizeof entry;
  if (!walk(ToWin(snapshot), &entry)) return false;
  record.processId = entry.th32ProcessID;
  std::memcpy(record.exeFile, entry.szExeFile, kExeFileSize);
  return true;
}

void CopyFindData(const WIN32_FIND_DATAA& from, FindData& to) {
  // The attributes decide how reserved0 is read: it holds the reparse tag when
  // FILE_ATTRIBUTE_REPARSE_POINT is among them.
  to.attributes = from.dwFileAttributes;
  to.sizeHigh = from.nFileSizeHigh;
  to.sizeLow = from.nFileSizeLow;
  to.reserved0 = from.dwReserved0;
  std::memcpy(to.fileName, from.cFileName, kFindNameSize);
  // Forces an end within the array, so that reading the name as a string cannot run past it. A
  // name of up to 259 bytes loses nothing.
  to.fileName[kFindNameSize - 1] = '\0';
  std::memcpy(to.alternateFileName, from.cAlternateFileName, kAlternateNameSize);
  to.alternateFileName[kAlternateNameSize - 1] = '\0';
}

// What a new thread is to run; the thread frees it.
struct ThreadStartup {
  ThreadStart start;
  // Passed on as it is. Nothing here copies or frees what it points to, so it must outlive the
  // thread's use of it.
  void* argument;
};

// Adapts the signature CreateThread wants to a plain ThreadStart. It owns the ThreadStartup from
// the moment the thread exists.
DWORD WINAPI RunThread(void* parameter) {
  // Copied to this thread's stack so that the heap block can go before the start function runs; it
  // is then freed even if that function never returns.
  const ThreadStartup startup = *static_cast<ThreadStartup*>(parameter);
  delete static_cast<ThreadStartup*>(parameter);
  startup.start(startup.argument);
  return 0;
}

// The mapping calls take 64-bit numbers as two DWORDs. 5 GiB is 0x140000000: the high word is 1
// and the low word 0x40000000.
DWORD HighWord(std::uint64_t value) { return static_cast<DWORD>(value >> 32); }
DWORD LowWord(std::uint64_t value) { return static_cast<DWORD>(value); }

// What ReadFolderEntries asks NtQueryDirectoryFile to fill: a few hundred entries.
constexpr ULONG kFolderBufferSize = 64 * 1024;

class Win32Services final : public Services {
 public:
  Win32Services() : version_(ReadVersion()) {}

  OsVersion Version() override { return version_; }

  Handle OpenFileForReading(const Text& name) override {
    DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // Windows 95/98/ME do not support FILE_SHARE_DELETE and would fail the open. On NT it lets the
    // file be opened, renamed or deleted by others while it is read.
    if (version_.platformId == VER_PLATFORM_WIN32_NT) sharing |= FILE_SHARE_DELETE;
    // A failed open gives INVALID_HANDLE_VALUE, not null. The sequential flag is only a hint for
    // the cache to read ahead.
    return FromWin(CreateFileA(name.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  }

  // The volume's serial number and the two index halves together name the file itself, so two hard
  // links to one file give the same identity.
  bool GetFileIdentity(Handle file, FileIdentity& identity) override {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(ToWin(file), &info)) return false;
    identity.known = true;
    identity.volumeSerial = info.dwVolumeSerialNumber;
    identity.indexHigh = info.nFileIndexHigh;
    identity.indexLow = info.nFileIndexLow;
    return true;
  }

  bool GetFileSize(Handle file, std::uint32_t& size) override {
    // 0xFFFFFFFF is also a valid low half; only the last error tells them apart.
    SetLastError(NO_ERROR);
    DWORD high = 0;
    const DWORD low = ::GetFileSize(ToWin(file), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    // A size that needs more than 32 bits counts as a failure. A file of 4294967295 bytes still
    // passes (high 0, low 0xFFFFFFFF, no error); one byte more makes high 1 and gives false.
    // GetFullFileSize takes the larger ones.
    if (high != 0) return false;
    size = low;
    return true;
  }

  bool ReadMappedBytes(const unsigned char* view, std::uint32_t size,
                       const std::function<void()>& read) override {
    return ReadGuardingView(view, size, read);
  }

  bool UnmapView(const unsigned char* view) override { return UnmapViewOfFile(view) != FALSE; }

  // The leading :: is needed: without it the name would find this member, which hides the Win32
  // function, and the call would not reach the system. The same holds for the other members that
  // share a name with their call.
  bool CloseHandle(Handle handle) override { return ::CloseHandle(ToWin(handle)) != FALSE; }

  bool DeleteFile(const Text& path) override { return DeleteFileA(path.c_str()) != FALSE; }

  Handle OpenFileForDeletion(const Text& path) override {
    const OpenRequest request = DeletionOpen();
    return FromWin(CreateFileA(path.c_str(), request.access, request.share, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  // Only marks the file: its name goes away when the last handle to it is closed. The handle needs
  // DELETE access, and a read-only file is refused.
  bool SetDeleteDisposition(Handle file) override {
    ntdll_.Bind();
    if (ntdll_.setInformationFile == nullptr) return false;
    IoStatusBlock status = {};
    FileDispositionInformation disposition = {TRUE};
    return ntdll_.setInformationFile(ToWin(file), &status, &disposition, sizeof disposition,
                               kFileDispositionInformation) == kStatusSuccess;
  }

  std::uint32_t ExpandEnvironmentStrings(const Text& source, char* buffer,
                                         std::uint32_t size) override {
    // The result counts the terminator. A result above size means the buffer was too small, and 0
    // means failure; a variable that is not defined stays in the text as %NAME%.
    return ExpandEnvironmentStringsA(source.c_str(), buffer, size);
  }

  // The root argument is not looked at: the key is opened under HKEY_LOCAL_MACHINE. The error is
  // the return value, not the last error, and key is set only on ERROR_SUCCESS.
  long RegOpenKey(RootKey, const Text& subkey, Handle& key) override {
    HKEY opened = nullptr;
    const LONG result = RegOpenKeyA(HKEY_LOCAL_MACHINE, subkey.c_str(), &opened);
    if (result == ERROR_SUCCESS) key = FromWin(opened);
    return result;
  }

  long RegQueryValue(Handle key, const Text& name, unsigned char* buffer,
                     std::uint32_t& size) override {
    // DWORD is unsigned long, which is a different type from std::uint32_t, so the call gets a
    // variable of its own and the value is copied back.
    DWORD inOut = size;
    const LONG result = RegQueryValueExA(reinterpret_cast<HKEY>(key), name.c_str(), nullptr,
                                         nullptr, buffer, &inOut);
    // Written back on failure too: with ERROR_MORE_DATA it is the number of bytes the value needs.
    // The value's type is not asked for, and a stored string may come without its terminator.
    size = inOut;
    return result;
  }

  long RegCloseKey(Handle key) override { return ::RegCloseKey(reinterpret_cast<HKEY>(key)); }

  bool EnumProcesses(std::uint32_t* ids, std::uint32_t bytes,
                     std::uint32_t& bytesReturned) override {
    if (!psapi_.Bind() || psapi_.enumProcesses == nullptr) return false;
    DWORD filled = 0;
    if (!psapi_.enumProcesses(reinterpret_cast<DWORD*>(ids), bytes, &filled)) return false;
    // This is a count of bytes, not of processes: 12 means three ids. A result equal to the room
    // offered may mean that there were more.
    bytesReturned = filled;
    return true;
  }

  Handle OpenProcess(std::uint32_t access, std::uint32_t processId) override {
    // Null on failure. FALSE keeps child processes from inheriting the handle.
    return FromWin(::OpenProcess(access, FALSE, processId));
  }

  std::uint32_t GetModuleFileNameEx(Handle process, char16_t* buffer, std::uint32_t size) override {
    if (!psapi_.Bind() || psapi_.getModuleFileNameEx == nullptr) return 0;
    return psapi_.getModuleFileNameEx(ToWin(process), nullptr, reinterpret_cast<LPWSTR>(buffer), size);
  }

  bool GetMainModuleBase(Handle process, std::uint64_t& base) override {
    HMODULE module = nullptr;
    DWORD needed = 0;
    if (psapi_.Bind() && psapi_.enumProcessModules != nullptr &&
        psapi_.enumProcessModules(ToWin(process), &module, sizeof module, &needed) && needed >= sizeof module) {
      base = reinterpret_cast<std::uintptr_t>(module);
      return true;
    }
    return ImageBaseFromPeb(ToWin(process), base);
  }

  bool ReadProcessMemory(Handle process, std::uint64_t address, void* buffer, std::uint32_t size,
                         std::uint32_t& read) override {
    read = 0;
    if (address > 0xFFFFFFFFull) return false;
    SIZE_T copied = 0;
    const BOOL whole = ::ReadProcessMemory(ToWin(process), reinterpret_cast<LPCVOID>(static_cast<std::uintptr_t>(address)),
                                           buffer, size, &copied);
    read = static_cast<std::uint32_t>(copied);
    return whole != FALSE && copied == size;
  }

  bool UpcaseName(const WideText& name, WideText& upper) override {
    ntdll_.Bind();
    // A counted string holds at most 32,767 characters, the longest path.
    if (ntdll_.upcaseString == nullptr || name.size() > 0x7FFF) return false;
    std::vector<WCHAR> from(name.begin(), name.end());
    std::vector<WCHAR> to(name.size() + 1);
    const auto bytes = static_cast<USHORT>(name.size() * sizeof(WCHAR));
    CountedName source{bytes, bytes, from.empty() ? nullptr : from.data()};
    CountedName target{0, static_cast<USHORT>(to.size() * sizeof(WCHAR) - sizeof(WCHAR)), to.data()};
    if (ntdll_.upcaseString(&target, &source, FALSE) != kStatusSuccess) return false;
    upper.assign(reinterpret_cast<const char16_t*>(to.data()), target.length / sizeof(WCHAR));
    return true;
  }

  bool ToAnsiName(const WideText& wide, Text& text) override {
    std::vector<wchar_t> ended(wide.begin(), wide.end());
    ended.push_back(L'\0');
    // A NUL inside would end the name early.
    if (wide.find(u'\0') != WideText::npos) return false;
    return NarrowUnchanged(ended.data(), text);
  }


  // There are two failure values: kNoHandle when the system lacks the call and
  // INVALID_HANDLE_VALUE when the call itself fails. The snapshot is a fixed picture of the
  // processes at this moment and has to be closed.
  Handle CreateProcessSnapshot() override {
    kernel32_.Bind();
    if (kernel32_.createSnapshot == nullptr) return kNoHandle;
    return FromWin(kernel32_.createSnapshot(TH32CS_SNAPPROCESS, 0));
  }

  bool Process32First(Handle snapshot, ProcessRecord& record) override {
    kernel32_.Bind();
    return WalkProcesses(kernel32_.processFirst, snapshot, record);
  }

  bool Process32Next(Handle snapshot, ProcessRecord& record) override {
    kernel32_.Bind();
    return WalkProcesses(kernel32_.processNext, snapshot, record);
  }

  // True means that the end was requested, not that it is over; whoever needs the process gone has
  // to wait on its handle.
  bool TerminateProcess(Handle process, std::uint32_t exitCode) override {
    return ::TerminateProcess(ToWin(process), exitCode) != FALSE;
  }

  bool SuspendProcess(Handle process) override {
    return SuspendOrResume(suspension_.suspendProcess, process);
  }

  bool ResumeProcess(Handle process) override { return SuspendOrResume(suspension_.resumeProcess, process); }

  Handle CreateThreadSnapshot() override {
    kernel32_.Bind();
    if (kernel32_.createSnapshot == nullptr) return kNoHandle;
    return FromWin(kernel32_.createSnapshot(TH32CS_SNAPTHREAD, 0));
  }

  bool Thread32First(Handle snapshot, ThreadRecord& record) override {
    suspension_.Bind();
    return WalkThreads(suspension_.threadFirst, snapshot, record);
  }

  bool Thread32Next(Handle snapshot, ThreadRecord& record) override {
    suspension_.Bind();
    return WalkThreads(suspension_.threadNext, snapshot, record);
  }

  Handle OpenThread(std::uint32_t access, std::uint32_t threadId) override {
    suspension_.Bind();
    if (suspension_.openThread == nullptr) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return kNoHandle;
    }
    return FromWin(suspension_.openThread(access, FALSE, threadId));
  }

  bool SuspendThread(Handle thread) override { return ::SuspendThread(ToWin(thread)) != static_cast<DWORD>(-1); }

  bool ResumeThread(Handle thread) override { return ::ResumeThread(ToWin(thread)) != static_cast<DWORD>(-1); }

  void Sleep(std::uint32_t milliseconds) override { ::Sleep(milliseconds); }

  int MessageBox(const Text& text, const Text& title, std::uint32_t style) override {
    // c_str() of an empty title is "", never NULL: the title bar stays blank.
    return MessageBoxA(nullptr, text.c_str(), title.c_str(), style);
  }

  const char* GetCommandLine() override { return GetCommandLineA(); }

  // The handle can be null when the process has no standard output, and INVALID_HANDLE_VALUE when
  // the query fails.
  Handle GetStandardOutput() override { return FromWin(GetStdHandle(STD_OUTPUT_HANDLE)); }

  bool WriteFile(Handle file, const char* bytes, std::uint32_t size,
                 std::uint32_t& written) override {
    // Windows 95/98 need the count's address whenever the write is not overlapped.
    DWORD count = 0;
    const BOOL wrote = ::WriteFile(ToWin(file), bytes, size, &count, nullptr);
    // The count is handed back whether or not the write succeeded, so a partial write can be seen.
    written = count;
    return wrote != FALSE;
  }

  bool QueryFullProcessImageName(Handle process, char16_t* buffer, std::uint32_t& size) override {
    kernel32_.Bind();
    if (kernel32_.queryFullProcessImageName == nullptr) return false;
    DWORD inOut = size;
    if (!kernel32_.queryFullProcessImageName(ToWin(process), 0, reinterpret_cast<LPWSTR>(buffer), &inOut)) {
      return false;
    }
    size = inOut;
    return true;
  }

  // On a terminal server GetWindowsDirectory may give a folder of the user's own, while this gives
  // the shared one. A result of 0 also covers systems without the call.
  std::uint32_t GetSystemWindowsDirectory(char* buffer, std::uint32_t size) override {
    kernel32_.Bind();
    return kernel32_.getSystemWindowsDirectory == nullptr ? 0
                                                       : kernel32_.getSystemWindowsDirectory(buffer, size);
  }

  std::uint32_t GetWindowsDirectory(char* buffer, std::uint32_t size) override {
    return GetWindowsDirectoryA(buffer, size);
  }

  bool SetPosixDeleteDisposition(Handle file) override {
    ntdll_.Bind();
    if (ntdll_.setInformationFile == nullptr) return false;
    IoStatusBlock status = {};
    FileDispositionInformationEx disposition = {PosixDispositionFlags()};
    return ntdll_.setInformationFile(ToWin(file), &status, &disposition, sizeof disposition,
                               kFileDispositionInformationEx) == kStatusSuccess;
  }

  std::uint32_t GetFileAttributes(const Text& path, std::uint32_t& lastError) override {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // Taken at once, since a later Win32 call could replace it. On success lastError is not
    // touched.
    if (attributes == INVALID_FILE_ATTRIBUTES) lastError = GetLastError();
    return attributes;
  }

  // Neither mode truncates: CREATE_NEW fails if the name exists, OPEN_EXISTING if it does not. The
  // handle starts at offset 0, so SetFilePointerToEnd has to come before the first write. Sharing
  // only reads keeps a second writer out.
  Handle OpenFileForAppending(const Text& path, bool create) override {
    // 95/98/ME know no reparse points and may refuse flags they do not know.
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    // With this flag a symbolic link is opened as itself instead of its target, so the attributes
    // read through the handle show that it is one.
    if (version_.platformId == VER_PLATFORM_WIN32_NT) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return FromWin(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               create ? CREATE_NEW : OPEN_EXISTING, flags, nullptr));
  }

  std::uint32_t GetFileType(Handle file) override { return ::GetFileType(ToWin(file)); }

  bool GetFileInformationByHandle(Handle file, FileInformation& information) override {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(ToWin(file), &info)) return false;
    information.attributes = info.dwFileAttributes;
    // A count above 1 means that the file has further hard-linked names.
    information.numberOfLinks = info.nNumberOfLinks;
    return true;
  }

  std::uint32_t GetFinalPathNameByHandle(Handle file, char* buffer, std::uint32_t size) override {
    pathNames_.Bind();
    if (pathNames_.finalPathName == nullptr) return 0;
    return pathNames_.finalPathName(ToWin(file), buffer, size, kVolumeNameDos);
  }

  std::uint32_t GetFullPathName(const Text& path, char* buffer, std::uint32_t size) override {
    // Works on the text and the current directory alone; the file need not exist. The result is
    // the length without the terminator if it fits, otherwise the room needed with it.
    return GetFullPathNameA(path.c_str(), size, buffer, nullptr);
  }

  std::uint32_t GetLongPathName(const Text& path, char* buffer, std::uint32_t size) override {
    pathNames_.Bind();
    if (pathNames_.longPathName == nullptr) return 0;
    // Unlike GetFullPathName this looks at the disk, so the path must exist: C:\PROGRA~1 can
    // become C:\Program Files.
    return pathNames_.longPathName(path.c_str(), buffer, size);
  }

  bool SetFilePointerToEnd(Handle file) override {
    // INVALID_SET_FILE_POINTER is also a valid low half; only the last error tells them apart.
    SetLastError(NO_ERROR);
    // Moves zero bytes from the end, so the next WriteFile on this handle appends.
    const DWORD low = SetFilePointer(ToWin(file), 0, nullptr, FILE_END);
    return low != INVALID_SET_FILE_POINTER || ::GetLastError() == NO_ERROR;
  }

  // Meaningful only right after the member that failed, because other Win32 calls may overwrite
  // it. Unqualified GetLastError() calls inside this class come through here and give the same
  // value.
  std::uint32_t GetLastError() override { return ::GetLastError(); }

  void GetSystemTime(SystemTime& time) override {
    SYSTEMTIME now = {};
    ::GetSystemTime(&now);
    // Filled by position, so the order must match SystemTime's fields. The time is UTC; the
    // weekday and the milliseconds are dropped.
    time = SystemTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  }

  bool GetComputerName(char* buffer, std::uint32_t& size) override {
    DWORD inOut = size;
    const BOOL got = GetComputerNameA(buffer, &inOut);
    // Written back on failure too, when it can hold the room that the name needs.
    size = inOut;
    return got != FALSE;
  }

  Handle GetProcessWindowStation() override {
    windowStation_.Bind();
    if (windowStation_.processWindowStation == nullptr) return kNoHandle;
    // The handle belongs to the process and must not be closed.
    return FromWin(windowStation_.processWindowStation());
  }

  bool GetUserObjectInformation(Handle object, std::uint32_t& flags) override {
    windowStation_.Bind();
    if (windowStation_.userObjectInformation == nullptr) return false;
    USEROBJECTFLAGS info = {};
    DWORD needed = 0;
    if (!windowStation_.userObjectInformation(ToWin(object), UOI_FLAGS, &info, sizeof info, &needed)) return false;
    // WSF_VISIBLE in these flags tells a window station whose windows a user can see from one
    // without a display, such as a service's.
    flags = info.dwFlags;
    return true;
  }

  std::uint32_t GetLogicalDriveStrings(std::uint32_t size, char* buffer) override {
    // The buffer receives strings one after another, each with its own terminator, and an empty
    // string ends the list. A result above size means that it was too small.
    return GetLogicalDriveStringsA(size, buffer);
  }

  std::uint32_t GetDriveType(const Text& root) override { return GetDriveTypeA(root.c_str()); }

  bool GetVolumeInformation(const Text& root, std::uint32_t& serial) override {
    DWORD number = 0;
    // The nulls and zeros leave out the label, the name length, the flags and the file system's
    // name; only the serial number is asked for.
    if (!GetVolumeInformationA(root.c_str(), nullptr, 0, &number, nullptr, nullptr, nullptr, 0)) {
      return false;
    }
    serial = number;
    return true;
  }

  // The first entry already arrives with the handle, so a caller handles data before it calls
  // FindNextFile. The handle is closed with FindClose, not CloseHandle.
  Handle FindFirstFile(const Text& pattern, FindData& data, std::uint32_t& error) override {
    WIN32_FIND_DATAA found = {};
    const HANDLE find = FindFirstFileA(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
      error = ::GetLastError();
      return kInvalidHandle;
    }
    CopyFindData(found, data);
    return FromWin(find);
  }

  bool FindNextFile(Handle find, FindData& data, std::uint32_t& error) override {
    WIN32_FIND_DATAA found = {};
    if (!FindNextFileA(ToWin(find), &found)) {
      // The normal end of the listing comes this way as well, as ERROR_NO_MORE_FILES; any other
      // code means that the listing broke off.
      error = ::GetLastError();
      return false;
    }
    CopyFindData(found, data);
    return true;
  }

  bool FindClose(Handle find) override { return ::FindClose(ToWin(find)) != FALSE; }

  Handle OpenFolder(const Text& path) override {
    // CreateFileA opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. FILE_LIST_DIRECTORY is the
    // right that ReadFolderEntries needs.
    return FromWin(CreateFileA(path.c_str(), FILE_LIST_DIRECTORY,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  }

  bool GetFileIndex(Handle file, std::uint64_t& index) override {
    ntdll_.Bind();
    if (ntdll_.queryInformationFile == nullptr) return false;
    IoStatusBlock status = {};
    FileInternalInformation information = {};
    if (ntdll_.queryInformationFile(ToWin(file), &status, &information, sizeof information,
                              kFileInternalInformation) != kStatusSuccess) {
      return false;
    }
    // Unique only within one volume, so indexes from different volumes must not be compared.
    index = static_cast<std::uint64_t>(information.indexNumber.QuadPart);
    return true;
  }

  bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t& read) override {
    // Windows 95/98 need the count's address whenever the read is not overlapped.
    DWORD count = 0;
    const BOOL done = ::ReadFile(ToWin(file), buffer, size, &count, nullptr);
    // True with a count of 0 is the end of the file, not an error.
    read = count;
    return done != FALSE;
  }

  bool GetSystemInfo(SystemInfo& info) override {
    SYSTEM_INFO system = {};
    ::GetSystemInfo(&system);
    // The offsets given to MapViewOfFile must be multiples of this.
    info.allocationGranularity = system.dwAllocationGranularity;
    info.numberOfProcessors = system.dwNumberOfProcessors;
    return true;
  }

  // Null on failure. A size of 0 means the file's present size, and an empty file cannot be mapped
  // at all. A size beyond the end fails too, since a read-only mapping cannot extend the file.
  Handle CreateFileMapping(Handle file, std::uint64_t size) override {
    return FromWin(CreateFileMappingA(ToWin(file), nullptr, PAGE_READONLY, HighWord(size),
                                      LowWord(size), nullptr));
  }

  // The offset must be a multiple of the allocation granularity, and a length of 0 maps everything
  // up to the mapping's end. Null on failure; a view that was returned is released with UnmapView.
  const unsigned char* MapViewOfFile(Handle mapping, std::uint64_t offset,
                                     std::uint32_t length) override {
    return static_cast<const unsigned char*>(
        ::MapViewOfFile(ToWin(mapping), FILE_MAP_READ, HighWord(offset), LowWord(offset), length));
  }

  Handle CreateThread(ThreadStart start, void* argument) override {
    // Heap memory, because this function may return before the new thread has read it. The nothrow
    // form turns a lack of memory into kNoHandle instead of an exception.
    auto* startup = new (std::nothrow) ThreadStartup{start, argument};
    if (startup == nullptr) return kNoHandle;
    // Windows 95/98/ME fail CreateThread without an address for the id.
    DWORD id = 0;
    const HANDLE thread = ::CreateThread(nullptr, 0, RunThread, startup, 0, &id);
    // Without a thread nobody else frees the startup. Once the thread exists RunThread does,
    // perhaps already by now, so it must not be touched here in that case.
    if (thread == nullptr) delete startup;
    return FromWin(thread);
  }

  bool SetThreadPriority(Handle thread, int priority) override {
    return ::SetThreadPriority(ToWin(thread), priority) != FALSE;
  }

  std::uint32_t WaitForSingleObject(Handle handle, std::uint32_t milliseconds) override {
    // Passes on WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED; only the first means that the object
    // was signalled.
    return ::WaitForSingleObject(ToWin(handle), milliseconds);
  }

  bool GetProcessAffinityMask(std::uint32_t& processMask) override {
    using Function = BOOL(WINAPI*)(HANDLE, DWORD_PTR*, DWORD_PTR*);
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const auto get = kernel == nullptr ? nullptr : FindCall<Function>(kernel, "GetProcessAffinityMask");
    DWORD_PTR process = 0, system = 0;
    if (get == nullptr || !get(GetCurrentProcess(), &process, &system)) return false;
    // One bit for each processor the process may use: 0x0B has bits 0, 1 and 3 set, so three
    // processors. The system's mask is fetched only because the call wants both addresses.
    processMask = static_cast<std::uint32_t>(process);
    return true;
  }

  Handle CreateProgressWindow(const Text& title) override {
    return reinterpret_cast<Handle>(CreateProgressDialog(title));
  }

  bool SetProgressWindowTexts(Handle window, const Text& folder, const Text& counts,
                              std::uint32_t position) override {
    SetProgressDialogTexts(reinterpret_cast<HWND>(window), folder, counts, position, kProgressRange);
    return true;
  }

  bool PeekProgressMessages(Handle window) override {
    return PumpProgressDialog(reinterpret_cast<HWND>(window));
  }

  bool DestroyProgressWindow(Handle window) override {
    return DestroyProgressDialog(reinterpret_cast<HWND>(window));
  }

  std::uint32_t GetWorkAreaLines() override { return WorkAreaLines(); }

  // ---- Every name of a matched file, read-only ones, every process -------
  // (defined at the end of this file)
  bool GetFullFileSize(Handle file, std::uint64_t& size) override;
  bool SetFileAttributesThroughHandle(Handle file, std::uint32_t attributes) override;
  bool SetFileAttributes(const Text& path, std::uint32_t attributes) override;
  bool ListFileNames(const Text& path, std::vector<Text>& names) override;
  bool GetVolumePathName(const Text& path, Text& mountPath) override;
  bool EnableDebugPrivilege() override;

  int ShowReportWindow(const Text& text, const Text& title) override {
    return ShowReportDialog(text, title);
  }

  // ==== Opening each entry through its folder's checked handle ==============

  bool ReadFolderEntries(Handle folder, bool restart, std::vector<FolderEntry>& entries,
                         std::uint32_t& error, bool oneEntry) override {
    entries.clear();
    ntdll_.Bind();
    if (ntdll_.queryDirectoryFile == nullptr || ntdll_.statusToError == nullptr) {
      error = ERROR_CALL_NOT_IMPLEMENTED;
      return false;
    }
    const std::unique_ptr<LONGLONG[]> buffer(new LONGLONG[kFolderBufferSize / sizeof(LONGLONG)]);
    IoStatusBlock status = {};
    ULONG informationClass = kFileIdBothDirectoryInformation;
    LONG result = QueryFolder(folder, buffer.get(), informationClass, restart, oneEntry, status);
    if (result == kStatusInvalidInfoClass || result == kStatusInvalidParameter ||
        result == kStatusNotImplemented || result == kStatusNotSupported) {
      // Before XP, and on file systems that keep no file ids.
      informationClass = kFileBothDirectoryInformation;
      result = QueryFolder(folder, buffer.get(), informationClass, restart, oneEntry, status);
    }
    if (result != kStatusSuccess) {
      error = FolderListingError(result, ntdll_.statusToError);
      return false;
    }
    AppendFolderEntriesWithNames(reinterpret_cast<const unsigned char*>(buffer.get()),
                                 std::min<ULONG_PTR>(status.information, kFolderBufferSize), informationClass,
                                 entries);
    return true;
  }

  Handle OpenRelative(Handle folder, const WideText& name, RelativeOpen kind, std::uint32_t& error) override {
    relativeOpens_.Bind();
    ntdll_.Bind();
    error = ERROR_CALL_NOT_IMPLEMENTED;
    if (relativeOpens_.createFile == nullptr || ntdll_.statusToError == nullptr) return kInvalidHandle;
    error = ERROR_INVALID_NAME;
    if (name.empty() || name.size() > 32767 / 2) return kInvalidHandle;
    UnicodeString objectName = {};
    objectName.length = static_cast<USHORT>(name.size() * sizeof(WCHAR));
    objectName.maximumLength = objectName.length;
    objectName.buffer = const_cast<WCHAR*>(reinterpret_cast<const WCHAR*>(name.data()));
    ObjectAttributes attributes = {};
    attributes.length = sizeof attributes;
    attributes.rootDirectory = ToWin(folder);
    attributes.objectName = &objectName;
    const OpenRequest request = RelativeOpenRequest(kind, version_);
    const ULONG disposition = request.disposition;
    HANDLE opened = nullptr;
    IoStatusBlock status = {};
    const LONG result = relativeOpens_.createFile(&opened, request.access, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                                                  request.share, disposition, request.options, nullptr, 0);
    if (result != kStatusSuccess) {
      error = RelativeOpenError(result, disposition == kFileCreate, ntdll_.statusToError);
      return kInvalidHandle;
    }
    return FromWin(opened);
  }

  // The tag counts only if the attributes include FILE_ATTRIBUTE_REPARSE_POINT. To see a link
  // here, the handle must have been opened on the link itself and not on its target.
  bool GetFileAttributeTag(Handle file, std::uint32_t& attributes, std::uint32_t& tag) override {
    ntdll_.Bind();
    if (ntdll_.queryInformationFile == nullptr) return false;
    IoStatusBlock status = {};
    FileAttributeTagInformation information = {};
    if (ntdll_.queryInformationFile(ToWin(file), &status, &information, sizeof information,
                                    kFileAttributeTagInformation) != kStatusSuccess) {
      return false;
    }
    attributes = information.fileAttributes;
    tag = information.reparseTag;
    return true;
  }

  // ==== 64-bit Windows: the real System32 ====================================

  bool DisableFileSystemRedirection(std::uintptr_t& previous) override {
    // The setting belongs to the calling thread, so RevertFileSystemRedirection must run on the
    // same thread with the value stored here. It concerns 32-bit programs on 64-bit Windows;
    // elsewhere the result is false and previous is not set.
    redirection_.Bind();
    void* old = nullptr;
    if (redirection_.disable == nullptr || !redirection_.disable(&old)) return false;
    previous = reinterpret_cast<std::uintptr_t>(old);
    return true;
  }

  bool RevertFileSystemRedirection(std::uintptr_t previous) override {
    redirection_.Bind();
    return redirection_.revert != nullptr && redirection_.revert(reinterpret_cast<void*>(previous)) != FALSE;
  }

  // A process started suspended has no loader's list yet, but its PEB
  // already names where its image lies. Under WOW64 only a 32-bit
  // process's (32-bit) PEB can be read; a 64-bit one's cannot.
  bool ImageBaseFromPeb(HANDLE process, std::uint64_t& base) {
    ntdll_.Bind();
    const auto query = ntdll_.queryInformationProcess;
    if (query == nullptr) return false;
    ULONG_PTR ownPeb32 = 0;
    const bool selfUnderWow64 =
        query(GetCurrentProcess(), kProcessWow64Information, &ownPeb32, sizeof ownPeb32, nullptr) == kStatusSuccess &&
        ownPeb32 != 0;
    ULONG_PTR peb = 0;
    if (selfUnderWow64) {
      if (query(process, kProcessWow64Information, &peb, sizeof peb, nullptr) != kStatusSuccess) return false;
    } else {
      ProcessBasicInformation information = {};
      if (query(process, kProcessBasicInformation, &information, sizeof information, nullptr) != kStatusSuccess) {
        return false;
      }
      peb = reinterpret_cast<ULONG_PTR>(information.pebBaseAddress);
    }
    DWORD imageBase = 0;
    SIZE_T read = 0;
    if (peb == 0 || !::ReadProcessMemory(process, reinterpret_cast<const char*>(peb) + kPebImageBaseOffset, &imageBase,
                                         sizeof imageBase, &read) ||
        read != sizeof imageBase || imageBase == 0) {
      return false;
    }
    base = imageBase;
    return true;
  }

  // ==== The log's folders, each opened through the one before ===============

  bool WidenText(const Text& text, WideText& wide) override {
    wide.clear();
    if (text.empty()) return true;
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return false;
    std::vector<WCHAR> buffer(static_cast<std::size_t>(length));
    if (MultiByteToWideChar(CP_ACP, 0, text.data(), size, buffer.data(), length) != length) return false;
    wide.assign(reinterpret_cast<const char16_t*>(buffer.data()), buffer.size());
    return true;
  }

  bool ToWideName(const Text& text, WideText& wide) override {
    wide.clear();
    // MultiByteToWideChar fails for a length of 0, so the empty text is answered here.
    if (text.empty()) return true;
    // Without a buffer the call only counts. MB_ERR_INVALID_CHARS makes a byte the code page does
    // not know a failure instead of a silent replacement, and the explicit length means that no
    // terminator is counted or written.
    const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0);
    if (length <= 0) return false;
    std::vector<WCHAR> buffer(static_cast<std::size_t>(length));
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), buffer.data(),
                            length) != length) {
      return false;
    }
    wide.assign(reinterpret_cast<const char16_t*>(buffer.data()), buffer.size());
    return true;
  }

  // ==== The Event Log (/eventlog) ============================================
  long RegOpenKeyForSubkeys(RootKey, const Text& subkey, Handle& key) override {
    HKEY opened = nullptr;
    const LONG result =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_CREATE_SUB_KEY, &opened);
    if (result == ERROR_SUCCESS) key = reinterpret_cast<Handle>(opened);
    return result;
  }

  long RegOpenKeyToQuery(RootKey, const Text& subkey, std::uint32_t options, Handle& key) override {
    HKEY opened = nullptr;
    const LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), options, KEY_QUERY_VALUE, &opened);
    if (result == ERROR_SUCCESS) key = reinterpret_cast<Handle>(opened);
    return result;
  }

  long RegQueryValueType(Handle key, const Text& name, std::uint32_t& type) override {
    DWORD found = 0;
    const LONG result =
        RegQueryValueExA(reinterpret_cast<HKEY>(key), name.c_str(), nullptr, &found, nullptr, nullptr);
    if (result == ERROR_SUCCESS) type = found;
    return result;
  }

  long RegCreateKeyEx(Handle parent, const Text& subkey, std::uint32_t options, Handle& key,
                      bool& created) override {
    HKEY opened = nullptr;
    DWORD disposition = 0;
    const LONG result =
        RegCreateKeyExA(reinterpret_cast<HKEY>(parent), subkey.c_str(), 0, nullptr, options,
                        KEY_SET_VALUE, nullptr, &opened, &disposition);
    if (result != ERROR_SUCCESS) return result;
    key = reinterpret_cast<Handle>(opened);
    created = disposition == REG_CREATED_NEW_KEY;
    return result;
  }

  // The bytes are stored exactly as given. size() does not count the string's hidden terminator,
  // so text for REG_SZ must carry its own zero inside bytes.
  long RegSetValue(Handle key, const Text& name, std::uint32_t type, const std::string& bytes) override {
    return RegSetValueExA(reinterpret_cast<HKEY>(key), name.c_str(), 0, type,
                          reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
  }

  Handle RegisterEventSource(const Text& source) override {
    eventLog_.Bind();
    if (eventLog_.registerSource == nullptr) {
      // Lets a following GetLastError explain this failure just as it would that of the real call.
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return kNoHandle;
    }
    return FromWin(eventLog_.registerSource(nullptr, source.c_str()));
  }

  bool ReportEvent(Handle source, std::uint16_t type, std::uint32_t eventId,
                   const std::vector<WideText>& strings) override {
    eventLog_.Bind();
    if (eventLog_.report == nullptr) {
      SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
      return false;
    }
    std::vector<LPCWSTR> pointers;
    for (const WideText& text : strings) pointers.push_back(reinterpret_cast<LPCWSTR>(text.c_str()));
    return eventLog_.report(ToWin(source), type, 0, eventId, nullptr,
                            static_cast<WORD>(pointers.size()), 0,
                            pointers.empty() ? nullptr : pointers.data(), nullptr) != FALSE;
  }

  bool DeregisterEventSource(Handle source) override {
    eventLog_.Bind();
    if (eventLog_.deregisterSource == nullptr) return false;
    return eventLog_.deregisterSource(ToWin(source)) != FALSE;
  }

 private:
  LONG QueryFolder(Handle folder, LONGLONG* buffer, ULONG informationClass, bool restart, bool oneEntry,
                   IoStatusBlock& status) {
    return ntdll_.queryDirectoryFile(ToWin(folder), nullptr, nullptr, nullptr, &status, buffer, kFolderBufferSize,
                                     informationClass, oneEntry ? TRUE : FALSE, nullptr, restart ? TRUE : FALSE);
  }

  bool SuspendOrResume(SuspendProcessFunction& call, Handle process) {
    suspension_.Bind();
    ntdll_.Bind();
    if (call == nullptr || ntdll_.statusToError == nullptr) {
      SetLastError(ERROR_PROC_NOT_FOUND);
      return false;
    }
    const LONG status = call(ToWin(process));
    if (status >= 0) return true;
    SetLastError(ntdll_.statusToError(status));
    return false;
  }

  static bool WalkThreads(ThreadWalkFunction walk, Handle snapshot, ThreadRecord& record) {
    if (walk == nullptr) return false;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    if (!walk(ToWin(snapshot), &entry)) return false;
    record.threadId = entry.th32ThreadID;
    record.ownerProcessId = entry.th32OwnerProcessID;
    return true;
  }

  const OsVersion version_;
  RelativeOpenCalls relativeOpens_;
  RedirectionCalls redirection_;
  PsapiCalls psapi_;
  Kernel32Calls kernel32_;
  NtdllCalls ntdll_;
  PathNameCalls pathNames_;
  WindowStationCalls windowStation_;
  EventLogCalls eventLog_;  // the Event Log's, bound at first use
  TokenCalls tokens_;
  SuspensionCalls suspension_;  // holding a process still before it is ended
};

// ---- Every name of a matched file, read-only ones, every process ----------

bool Win32Services::GetFullFileSize(Handle file, std::uint64_t& size) {
  // 0xFFFFFFFF is also a valid low half; only the last error tells them apart.
  SetLastError(NO_ERROR);
  DWORD high = 0;
  const DWORD low = ::GetFileSize(ToWin(file), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low
  // 0x40000000 give 0x140000000, or 5 GiB.
  size = (static_cast<std::uint64_t>(high) << 32) | low;
  return true;
}

bool Win32Services::SetFileAttributesThroughHandle(Handle file, std::uint32_t attributes) {
  ntdll_.Bind();
  if (ntdll_.setInformationFile == nullptr) return false;
  IoStatusBlock status = {};
  // The times stay zero, which tells the system to keep the file's present ones.
  FileBasicInformation basic = {};
  basic.fileAttributes = SettableAttributes(attributes);
  return ntdll_.setInformationFile(ToWin(file), &status, &basic, sizeof basic, kFileBasicInformation) ==
         kStatusSuccess;
}

bool Win32Services::SetFileAttributes(const Text& path, std::uint32_t attributes) {
  return SetFileAttributesA(path.c_str(), SettableAttributes(attributes)) != FALSE;
}

// One call of FindFirstFileNameW or FindNextFileNameW, asked again with
// the room it says it needs.
template <typename Call>
bool NextFileName(std::vector<WCHAR>& buffer, Call call) {
  // The first try uses the buffer as it is, the second the enlarged one. If the name has grown
  // again in between, the answer is false.
  for (int tries = 0; tries < 2; ++tries) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (call(&length, buffer.data())) return true;
    // Asking again helps only if the call wants more room than it had; any other error stays as
    // the last error for ListFileNames to read.
    if (GetLastError() != ERROR_MORE_DATA || length <= buffer.size()) return false;
    // If 261 characters were offered and 300 are needed, the buffer grows to 301. It keeps that
    // size for the names that follow.
    buffer.assign(length + 1, L'\0');
  }
  return false;
}

bool Win32Services::ListFileNames(const Text& path, std::vector<Text>& names) {
  kernel32_.Bind();
  const auto findFirst = kernel32_.findFirstFileName;
  const auto findNext = kernel32_.findNextFileName;
  std::vector<WCHAR> wide;
  if (findFirst == nullptr || findNext == nullptr || !WidenUnchanged(path, wide)) return false;
  std::vector<WCHAR> link(MAX_PATH + 1, L'\0');
  HANDLE find = INVALID_HANDLE_VALUE;
  const bool first = NextFileName(link, [&](DWORD* length, WCHAR* into) {
    find = findFirst(wide.data(), 0, length, into);
    return find != INVALID_HANDLE_VALUE;
  });
  if (!first) return false;
  names.clear();
  bool unchanged = true;
  for (bool more = true; more && unchanged;
       more = NextFileName(link, [&](DWORD* length, WCHAR* into) { return findNext(find, length, into) != FALSE; })) {
    Text name;
    unchanged = NarrowUnchanged(link.data(), name);
    names.push_back(name);
  }
  const bool complete = unchanged && GetLastError() == ERROR_HANDLE_EOF;
  ::FindClose(find);
  return complete;
}

bool Win32Services::GetVolumePathName(const Text& path, Text& mountPath) {
  kernel32_.Bind();
  const auto volumePathName = kernel32_.getVolumePathName;
  std::vector<WCHAR> wide;
  if (volumePathName == nullptr || !WidenUnchanged(path, wide)) return false;
  // Never longer than the path with a backslash added.
  std::vector<WCHAR> mount(wide.size() + MAX_PATH, L'\0');
  if (!volumePathName(wide.data(), mount.data(), static_cast<DWORD>(mount.size()))) return false;
  Text narrow;
  if (!NarrowUnchanged(mount.data(), narrow)) return false;
  mountPath = narrow;
  return true;
}

// With this privilege OpenProcess can reach processes of other accounts. It changes the token of
// the whole process, so it has to come before the opens that rely on it. Windows 95/98/ME have no
// tokens and give false.
bool Win32Services::EnableDebugPrivilege() {
  if (version_.platformId != VER_PLATFORM_WIN32_NT) return false;
  tokens_.Bind();
  const auto openToken = tokens_.openProcessToken;
  const auto lookup = tokens_.lookupPrivilegeValue;
  const auto adjust = tokens_.adjustTokenPrivileges;
  if (openToken == nullptr || lookup == nullptr || adjust == nullptr) return false;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // The system knows a privilege by a number that may differ between machines and restarts, so it
  // is looked up by name; the null means this machine.
  if (!lookup(nullptr, "SeDebugPrivilege", &privileges.Privileges[0].Luid)) return false;
  HANDLE token = nullptr;
  if (!openToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  // It succeeds also when the token lacks the privilege; only the last error tells.
  const bool adjusted = adjust(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr) != FALSE;
  // A token without the privilege leaves ERROR_NOT_ALL_ASSIGNED here. It is read before
  // CloseHandle, which could change the last error.
  const bool enabled = adjusted && GetLastError() == ERROR_SUCCESS;
  ::CloseHandle(token);
  return enabled;
}

}  // namespace

// Built at the first call and kept until the program ends, so all callers share one version and
// one set of bound calls. The reference stays owned here and must not be deleted.
Services& RealServices() {
  static Win32Services services;
  return services;
}

}  // namespace platform
