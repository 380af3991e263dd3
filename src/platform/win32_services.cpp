// The real Windows services: each member is the Win32 call its declaration in
// services.h names, through the ANSI entry points, for Windows 95 to 11.
// Functions that older systems lack (PSAPI, ToolHelp32, and newer calls of
// kernel32 and ntdll) are bound at run time
// so the program still loads where they are missing.
#include "platform/win32_services.h"
#include "platform/win32_windows.h"

#include <windows.h>
#include <excpt.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstddef>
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
#undef GetSystemWindowsDirectory
#undef GetUserObjectInformation
#undef GetWindowsDirectory
#undef MessageBox
#undef QueryFullProcessImageName
#undef RegOpenKey
#undef RegQueryValue

#if !defined(__i386__)
#error "The view-fault guard below is written for 32-bit x86 structured exception handling."
#endif

namespace platform {
namespace {

static_assert(sizeof(OSVERSIONINFOA) == 148, "GetVersionExA is passed a size of 148");
static_assert(sizeof(PROCESSENTRY32) == 296, "Process32First/Next are passed a dwSize of 296");
static_assert(sizeof(PROCESSENTRY32::szExeFile) == kExeFileSize, "szExeFile is copied whole");
static_assert(sizeof(WIN32_FIND_DATAA::cFileName) == kFindNameSize, "cFileName is copied whole");
static_assert(sizeof(WIN32_FIND_DATAA::cAlternateFileName) == kAlternateNameSize,
              "cAlternateFileName is copied whole");

HANDLE ToWin(Handle handle) { return reinterpret_cast<HANDLE>(handle); }
Handle FromWin(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

template <typename Function>
Function Bind(HMODULE module, const char* name) {
  // Through void (*)() so GCC accepts the change of function type.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// ---- Read faults of a mapped view -------------------------------------
//
// mingw's GCC has no __try/__except for 32-bit x86, so the guard installs a
// structured-exception registration record by hand. On x86 every thread's
// FS:[0] holds the head of a chain of records {Next, Handler} that live on
// the stack; when an exception is raised the system calls each Handler in
// turn, newest first. The guard pushes its own record, runs the read and
// pops the record again; if the read faults inside the view, the handler
// jumps back into the guard with __builtin_longjmp. This works from Windows
// 95 and NT 3.1 on (vectored handlers would need XP).
//
// The jump leaves read() and whatever it called without unwinding them: no
// destructor runs and no C++ handler sees it. So the guarded read may hold
// nothing with a destructor and must leave its data usable at every point
// (services.h says so to callers); md5's Update is such a function.

using SehHandler = EXCEPTION_DISPOSITION(__cdecl*)(EXCEPTION_RECORD*, void* establisherFrame,
                                                    CONTEXT*, void* dispatcherContext);
struct SehRecord {
  SehRecord* next;
  SehHandler handler;
};

// The record first, so the handler's establisher frame is the whole frame.
struct ViewFaultFrame {
  SehRecord record;
  void* resume[5];  // __builtin_setjmp's buffer
  const unsigned char* view;  // the bytes read() may fault on
  std::uint32_t size;
};

SehRecord* SehChainHead() {
  SehRecord* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

void SetSehChainHead(SehRecord* head) {
  asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

// A read fault of the view: a read at an address inside the view's bytes
// failed because the system could not supply them. Windows raises
// EXCEPTION_IN_PAGE_ERROR when the storage behind the view fails; Wine raises
// an access violation when the file shrank under the view. Anything else (a
// write, a read elsewhere, a fault without an address, another exception)
// is a fault of the program and is passed on.
bool IsViewReadFault(const EXCEPTION_RECORD& exception, const ViewFaultFrame& frame) {
  if (exception.ExceptionCode != EXCEPTION_IN_PAGE_ERROR &&
      exception.ExceptionCode != EXCEPTION_ACCESS_VIOLATION) {
    return false;
  }
  if (exception.NumberParameters < 2) return false;          // no address to check
  if (exception.ExceptionInformation[0] != 0) return false;  // not a read
  const ULONG_PTR address = exception.ExceptionInformation[1];
  const auto start = reinterpret_cast<ULONG_PTR>(frame.view);
  return address >= start && address - start < frame.size;
}

EXCEPTION_DISPOSITION __cdecl OnViewFault(EXCEPTION_RECORD* exception, void* establisherFrame,
                                          CONTEXT*, void*) {
  // While the system unwinds on behalf of an outer handler there is nothing
  // to resume: let it pass.
  const DWORD unwinding = EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND;
  auto* frame = static_cast<ViewFaultFrame*>(establisherFrame);
  if ((exception->ExceptionFlags & unwinding) == 0 && IsViewReadFault(*exception, *frame)) {
    __builtin_longjmp(frame->resume, 1);
  }
  return ExceptionContinueSearch;
}

// A C++ exception leaving read() must not leave the chain pointing at the
// record of a frame that is gone.
void ReadPoppingOnThrow(const ViewFaultFrame& frame, const std::function<void()>& read) {
  try {
    read();
  } catch (...) {
    SetSehChainHead(frame.record.next);
    throw;
  }
}

bool ReadGuardingView(const unsigned char* view, std::uint32_t size,
                      const std::function<void()>& read) {
  ViewFaultFrame frame;  // on this stack, as the system requires of records
  frame.record.next = SehChainHead();
  frame.record.handler = OnViewFault;
  frame.view = view;
  frame.size = size;
  if (__builtin_setjmp(frame.resume) != 0) {
    // Back from OnViewFault. The dispatcher's own records above ours are
    // abandoned with its stack, so the chain goes back to what it was.
    SetSehChainHead(frame.record.next);
    return false;
  }
  SetSehChainHead(&frame.record);
  ReadPoppingOnThrow(frame, read);
  SetSehChainHead(frame.record.next);
  return true;
}

// ---- The services ------------------------------------------------------

using EnumProcessesFunction = BOOL(WINAPI*)(DWORD* ids, DWORD bytes, DWORD* bytesReturned);
using GetModuleFileNameExFunction = DWORD(WINAPI*)(HANDLE process, HMODULE module, LPSTR name,
                                                   DWORD size);
using SnapshotFunction = decltype(&::CreateToolhelp32Snapshot);
using FinalPathFunction = DWORD(WINAPI*)(HANDLE file, LPSTR path, DWORD size, DWORD flags);
using LongPathFunction = DWORD(WINAPI*)(LPCSTR shortPath, LPSTR longPath, DWORD size);
using WindowStationFunction = HWINSTA(WINAPI*)();
using UserObjectInformationFunction = BOOL(WINAPI*)(HANDLE object, int index, void* information,
                                                    DWORD size, DWORD* needed);
constexpr DWORD kVolumeNameDos = 0;  // VOLUME_NAME_DOS
using ProcessWalkFunction = decltype(&::Process32First);
using QueryFullProcessImageNameFunction = BOOL(WINAPI*)(HANDLE process, DWORD flags, LPSTR name,
                                                        DWORD* size);
using GetSystemWindowsDirectoryFunction = UINT(WINAPI*)(LPSTR buffer, UINT size);

// NtSetInformationFile and what it is passed, as ntdll has them from NT 3.1 on.
struct IoStatusBlock {
  LONG status;
  ULONG_PTR information;
};
struct FileDispositionInformation {
  BOOLEAN deleteFile;
};
constexpr ULONG kFileDispositionInformation = 13;
// Windows 10 1709 on; older systems answer STATUS_INVALID_INFO_CLASS.
struct FileDispositionInformationEx {
  ULONG flags;
};
constexpr ULONG kFileDispositionInformationEx = 64;
constexpr ULONG kFileDispositionDelete = 0x1;
constexpr ULONG kFileDispositionPosixSemantics = 0x2;
constexpr LONG kStatusSuccess = 0;
using SetInformationFileFunction = LONG(NTAPI*)(HANDLE file, IoStatusBlock* status, void* information,
                                                ULONG length, ULONG informationClass);
// NtQueryInformationFile takes the same arguments.
using QueryInformationFileFunction = SetInformationFileFunction;
struct FileInternalInformation {
  LARGE_INTEGER indexNumber;
};
constexpr ULONG kFileInternalInformation = 6;
// NtQueryDirectoryFile's FileBothDirectoryInformation, as FindFirstFile
// reads it (NT 3.1 on).
using QueryDirectoryFileFunction = LONG(NTAPI*)(HANDLE folder, HANDLE event, void* apc, void* apcContext,
                                                IoStatusBlock* status, void* information, ULONG length,
                                                ULONG informationClass, BOOLEAN singleEntry,
                                                void* fileName, BOOLEAN restart);
using StatusToErrorFunction = ULONG(NTAPI*)(LONG status);
constexpr ULONG kFileBothDirectoryInformation = 3;
struct FileBothDirectoryInformation {
  ULONG nextEntryOffset;
  ULONG fileIndex;
  LARGE_INTEGER creationTime;
  LARGE_INTEGER lastAccessTime;
  LARGE_INTEGER lastWriteTime;
  LARGE_INTEGER changeTime;
  LARGE_INTEGER endOfFile;
  LARGE_INTEGER allocationSize;
  ULONG fileAttributes;
  ULONG fileNameLength;  // in bytes
  ULONG eaSize;          // a reparse point's tag
  CCHAR shortNameLength;  // in bytes
  WCHAR shortName[12];
  WCHAR fileName[1];
};
static_assert(offsetof(FileBothDirectoryInformation, fileName) == 94, "the layout ntdll writes");
constexpr LONG kStatusNoMoreFiles = static_cast<LONG>(0x80000006);
constexpr LONG kStatusNoSuchFile = static_cast<LONG>(0xC000000F);
// Enough for a few hundred entries a call.
constexpr ULONG kFolderBufferSize = 64 * 1024;

// A name as the ANSI calls can pass it: only when the code page carries it
// unchanged. Converted with best fit, as FindFirstFileA does, a name such as
// a full-width "ＡＢＣ.EXE" would come back as "ABC.EXE": another file, or
// none. Such a name comes as "?", which no name contains, so that the walk
// goes by the 8.3 name.
void ToAnsiUnchanged(const WCHAR* name, ULONG bytes, char* to, std::size_t size) {
  const int chars = static_cast<int>(bytes / sizeof(WCHAR));
  to[0] = '\0';
  if (chars == 0) return;
  const int length = WideCharToMultiByte(CP_ACP, 0, name, chars, to, static_cast<int>(size) - 1, nullptr, nullptr);
  WCHAR back[MAX_PATH] = {};
  const int backLength = length > 0 ? MultiByteToWideChar(CP_ACP, 0, to, length, back, MAX_PATH) : 0;
  if (length <= 0 || backLength != chars || std::memcmp(back, name, bytes) != 0) {
    std::strcpy(to, "?");
    return;
  }
  to[length] = '\0';
}

void CopyFolderEntry(const FileBothDirectoryInformation& from, FindData& to) {
  to.attributes = from.fileAttributes;
  to.sizeHigh = static_cast<std::uint32_t>(from.endOfFile.HighPart);
  to.sizeLow = from.endOfFile.LowPart;
  to.reserved0 = (from.fileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? from.eaSize : 0;
  ToAnsiUnchanged(from.fileName, from.fileNameLength, to.fileName, kFindNameSize);
  const ULONG shortBytes = static_cast<unsigned char>(from.shortNameLength);
  ToAnsiUnchanged(from.shortName, shortBytes > sizeof from.shortName ? 0 : shortBytes, to.alternateFileName,
                  kAlternateNameSize);
}

// A DLL loaded by its full path in the system folder. A bare name would be
// searched for in the exe's own folder first, where a standard user may have
// put a DLL of the same name; this program runs elevated.
HMODULE LoadSystemLibrary(const char* name) {
  char path[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length + 1 + std::strlen(name) >= MAX_PATH) return nullptr;
  path[length] = '\\';
  std::strcpy(path + length + 1, name);
  return LoadLibraryA(path);
}

OsVersion ReadVersion() {
  OSVERSIONINFOA info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) return OsVersion{};
  return OsVersion{info.dwPlatformId, info.dwMajorVersion};
}

bool WalkProcesses(ProcessWalkFunction walk, Handle snapshot, ProcessRecord& record) {
  if (walk == nullptr) return false;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  if (!walk(ToWin(snapshot), &entry)) return false;
  record.processId = entry.th32ProcessID;
  std::memcpy(record.exeFile, entry.szExeFile, kExeFileSize);
  return true;
}

void CopyFindData(const WIN32_FIND_DATAA& from, FindData& to) {
  to.attributes = from.dwFileAttributes;
  to.sizeHigh = from.nFileSizeHigh;
  to.sizeLow = from.nFileSizeLow;
  to.reserved0 = from.dwReserved0;
  std::memcpy(to.fileName, from.cFileName, kFindNameSize);
  to.fileName[kFindNameSize - 1] = '\0';
  std::memcpy(to.alternateFileName, from.cAlternateFileName, kAlternateNameSize);
  to.alternateFileName[kAlternateNameSize - 1] = '\0';
}

// What a new thread is to run; the thread frees it.
struct ThreadStartup {
  ThreadStart start;
  void* argument;
};

DWORD WINAPI RunThread(void* parameter) {
  const ThreadStartup startup = *static_cast<ThreadStartup*>(parameter);
  delete static_cast<ThreadStartup*>(parameter);
  startup.start(startup.argument);
  return 0;
}

DWORD HighWord(std::uint64_t value) { return static_cast<DWORD>(value >> 32); }
DWORD LowWord(std::uint64_t value) { return static_cast<DWORD>(value); }

class Win32Services final : public Services {
 public:
  Win32Services() : version_(ReadVersion()) {}

  OsVersion Version() override { return version_; }

  Handle OpenFileForReading(const Text& name) override {
    DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
    if (version_.platformId == VER_PLATFORM_WIN32_NT) sharing |= FILE_SHARE_DELETE;
    return FromWin(CreateFileA(name.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  }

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
    if (high != 0) return false;
    size = low;
    return true;
  }

  bool ReadMappedBytes(const unsigned char* view, std::uint32_t size,
                       const std::function<void()>& read) override {
    return ReadGuardingView(view, size, read);
  }

  bool UnmapView(const unsigned char* view) override { return UnmapViewOfFile(view) != FALSE; }

  bool CloseHandle(Handle handle) override { return ::CloseHandle(ToWin(handle)) != FALSE; }

  bool DeleteFile(const Text& path) override { return DeleteFileA(path.c_str()) != FALSE; }

  Handle OpenFileForDeletion(const Text& path) override {
    return FromWin(CreateFileA(path.c_str(), DELETE | GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  }

  bool SetDeleteDisposition(Handle file) override {
    BindNtdll();
    if (setInformationFile_ == nullptr) return false;
    IoStatusBlock status = {};
    FileDispositionInformation disposition = {TRUE};
    return setInformationFile_(ToWin(file), &status, &disposition, sizeof disposition,
                               kFileDispositionInformation) == kStatusSuccess;
  }

  std::uint32_t ExpandEnvironmentStrings(const Text& source, char* buffer,
                                         std::uint32_t size) override {
    return ExpandEnvironmentStringsA(source.c_str(), buffer, size);
  }

  long RegOpenKey(RootKey, const Text& subkey, Handle& key) override {
    HKEY opened = nullptr;
    const LONG result = RegOpenKeyA(HKEY_LOCAL_MACHINE, subkey.c_str(), &opened);
    if (result == ERROR_SUCCESS) key = FromWin(opened);
    return result;
  }

  long RegQueryValue(Handle key, const Text& name, unsigned char* buffer,
                     std::uint32_t& size) override {
    DWORD inOut = size;
    const LONG result = RegQueryValueExA(reinterpret_cast<HKEY>(key), name.c_str(), nullptr,
                                         nullptr, buffer, &inOut);
    size = inOut;
    return result;
  }

  long RegCloseKey(Handle key) override { return ::RegCloseKey(reinterpret_cast<HKEY>(key)); }

  bool EnumProcesses(std::uint32_t* ids, std::uint32_t bytes,
                     std::uint32_t& bytesReturned) override {
    if (!BindPsapi() || enumProcesses_ == nullptr) return false;
    DWORD filled = 0;
    if (!enumProcesses_(reinterpret_cast<DWORD*>(ids), bytes, &filled)) return false;
    bytesReturned = filled;
    return true;
  }

  Handle OpenProcess(std::uint32_t access, std::uint32_t processId) override {
    return FromWin(::OpenProcess(access, FALSE, processId));
  }

  std::uint32_t GetModuleFileNameEx(Handle process, char* buffer, std::uint32_t size) override {
    if (!BindPsapi() || getModuleFileNameEx_ == nullptr) return 0;
    return getModuleFileNameEx_(ToWin(process), nullptr, buffer, size);
  }

  Handle CreateProcessSnapshot() override {
    BindKernel32();
    if (createSnapshot_ == nullptr) return kNoHandle;
    return FromWin(createSnapshot_(TH32CS_SNAPPROCESS, 0));
  }

  bool Process32First(Handle snapshot, ProcessRecord& record) override {
    BindKernel32();
    return WalkProcesses(processFirst_, snapshot, record);
  }

  bool Process32Next(Handle snapshot, ProcessRecord& record) override {
    BindKernel32();
    return WalkProcesses(processNext_, snapshot, record);
  }

  bool TerminateProcess(Handle process, std::uint32_t exitCode) override {
    return ::TerminateProcess(ToWin(process), exitCode) != FALSE;
  }

  void Sleep(std::uint32_t milliseconds) override { ::Sleep(milliseconds); }

  int MessageBox(const Text& text, const Text& title, std::uint32_t style) override {
    // c_str() of an empty title is "", never NULL: the title bar stays blank.
    return MessageBoxA(nullptr, text.c_str(), title.c_str(), style);
  }

  const char* GetCommandLine() override { return GetCommandLineA(); }

  Handle GetStandardOutput() override { return FromWin(GetStdHandle(STD_OUTPUT_HANDLE)); }

  bool WriteFile(Handle file, const char* bytes, std::uint32_t size,
                 std::uint32_t& written) override {
    // Windows 95/98 need the count's address whenever the write is not overlapped.
    DWORD count = 0;
    const BOOL wrote = ::WriteFile(ToWin(file), bytes, size, &count, nullptr);
    written = count;
    return wrote != FALSE;
  }

  bool QueryFullProcessImageName(Handle process, char* buffer, std::uint32_t& size) override {
    BindKernel32();
    if (queryFullProcessImageName_ == nullptr) return false;
    DWORD inOut = size;
    if (!queryFullProcessImageName_(ToWin(process), 0, buffer, &inOut)) return false;
    size = inOut;
    return true;
  }

  std::uint32_t GetSystemWindowsDirectory(char* buffer, std::uint32_t size) override {
    BindKernel32();
    return getSystemWindowsDirectory_ == nullptr ? 0 : getSystemWindowsDirectory_(buffer, size);
  }

  std::uint32_t GetWindowsDirectory(char* buffer, std::uint32_t size) override {
    return GetWindowsDirectoryA(buffer, size);
  }

  bool SetPosixDeleteDisposition(Handle file) override {
    BindNtdll();
    if (setInformationFile_ == nullptr) return false;
    IoStatusBlock status = {};
    FileDispositionInformationEx disposition = {kFileDispositionDelete |
                                                kFileDispositionPosixSemantics};
    return setInformationFile_(ToWin(file), &status, &disposition, sizeof disposition,
                               kFileDispositionInformationEx) == kStatusSuccess;
  }

  std::uint32_t GetFileAttributes(const Text& path, std::uint32_t& lastError) override {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) lastError = GetLastError();
    return attributes;
  }

  Handle OpenFileForAppending(const Text& path, bool create) override {
    // 95/98/ME know no reparse points and may refuse flags they do not know.
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (version_.platformId == VER_PLATFORM_WIN32_NT) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return FromWin(CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               create ? CREATE_NEW : OPEN_EXISTING, flags, nullptr));
  }

  std::uint32_t GetFileType(Handle file) override { return ::GetFileType(ToWin(file)); }

  bool GetFileInformationByHandle(Handle file, FileInformation& information) override {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(ToWin(file), &info)) return false;
    information.attributes = info.dwFileAttributes;
    information.numberOfLinks = info.nNumberOfLinks;
    return true;
  }

  std::uint32_t GetFinalPathNameByHandle(Handle file, char* buffer, std::uint32_t size) override {
    BindPathNames();
    if (finalPathName_ == nullptr) return 0;
    return finalPathName_(ToWin(file), buffer, size, kVolumeNameDos);
  }

  std::uint32_t GetFullPathName(const Text& path, char* buffer, std::uint32_t size) override {
    return GetFullPathNameA(path.c_str(), size, buffer, nullptr);
  }

  std::uint32_t GetLongPathName(const Text& path, char* buffer, std::uint32_t size) override {
    BindPathNames();
    if (longPathName_ == nullptr) return 0;
    return longPathName_(path.c_str(), buffer, size);
  }

  bool SetFilePointerToEnd(Handle file) override {
    // INVALID_SET_FILE_POINTER is also a valid low half; only the last error tells them apart.
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(ToWin(file), 0, nullptr, FILE_END);
    return low != INVALID_SET_FILE_POINTER || ::GetLastError() == NO_ERROR;
  }

  std::uint32_t GetLastError() override { return ::GetLastError(); }

  void GetSystemTime(SystemTime& time) override {
    SYSTEMTIME now = {};
    ::GetSystemTime(&now);
    time = SystemTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  }

  bool GetComputerName(char* buffer, std::uint32_t& size) override {
    DWORD inOut = size;
    const BOOL got = GetComputerNameA(buffer, &inOut);
    size = inOut;
    return got != FALSE;
  }

  Handle GetProcessWindowStation() override {
    BindWindowStation();
    if (processWindowStation_ == nullptr) return kNoHandle;
    return FromWin(processWindowStation_());
  }

  bool GetUserObjectInformation(Handle object, std::uint32_t& flags) override {
    BindWindowStation();
    if (userObjectInformation_ == nullptr) return false;
    USEROBJECTFLAGS info = {};
    DWORD needed = 0;
    if (!userObjectInformation_(ToWin(object), UOI_FLAGS, &info, sizeof info, &needed)) return false;
    flags = info.dwFlags;
    return true;
  }

  std::uint32_t GetLogicalDriveStrings(std::uint32_t size, char* buffer) override {
    return GetLogicalDriveStringsA(size, buffer);
  }

  std::uint32_t GetDriveType(const Text& root) override { return GetDriveTypeA(root.c_str()); }

  bool GetVolumeInformation(const Text& root, std::uint32_t& serial) override {
    DWORD number = 0;
    if (!GetVolumeInformationA(root.c_str(), nullptr, 0, &number, nullptr, nullptr, nullptr, 0)) {
      return false;
    }
    serial = number;
    return true;
  }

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
      error = ::GetLastError();
      return false;
    }
    CopyFindData(found, data);
    return true;
  }

  bool FindClose(Handle find) override { return ::FindClose(ToWin(find)) != FALSE; }

  Handle OpenFolder(const Text& path) override {
    return FromWin(CreateFileA(path.c_str(), FILE_LIST_DIRECTORY,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  }

  bool ReadFolder(Handle folder, bool restart, std::vector<FindData>& entries, std::uint32_t& error) override {
    entries.clear();
    BindNtdll();
    if (queryDirectoryFile_ == nullptr || statusToError_ == nullptr) {
      error = ERROR_CALL_NOT_IMPLEMENTED;
      return false;
    }
    // Not zeroed: ntdll writes what it reports, and a walk reads every folder.
    const std::unique_ptr<LONGLONG[]> buffer(new LONGLONG[kFolderBufferSize / sizeof(LONGLONG)]);
    IoStatusBlock status = {};
    const LONG result = queryDirectoryFile_(ToWin(folder), nullptr, nullptr, nullptr, &status, buffer.get(),
                                            kFolderBufferSize, kFileBothDirectoryInformation, FALSE,
                                            nullptr, restart ? TRUE : FALSE);
    if (result != kStatusSuccess) {
      // As FindFirstFile and FindNextFile tell them.
      error = result == kStatusNoMoreFiles  ? ERROR_NO_MORE_FILES
              : result == kStatusNoSuchFile ? ERROR_FILE_NOT_FOUND
                                            : statusToError_(result);
      return false;
    }
    const unsigned char* at = reinterpret_cast<const unsigned char*>(buffer.get());
    const unsigned char* end = at + std::min<ULONG_PTR>(status.information, kFolderBufferSize);
    while (at + offsetof(FileBothDirectoryInformation, fileName) <= end) {
      const auto* entry = reinterpret_cast<const FileBothDirectoryInformation*>(at);
      if (reinterpret_cast<const unsigned char*>(entry->fileName) + entry->fileNameLength > end) break;
      entries.emplace_back();
      CopyFolderEntry(*entry, entries.back());
      if (entry->nextEntryOffset == 0) break;
      at += entry->nextEntryOffset;
    }
    return true;
  }

  bool GetFileIndex(Handle file, std::uint64_t& index) override {
    BindNtdll();
    if (queryInformationFile_ == nullptr) return false;
    IoStatusBlock status = {};
    FileInternalInformation information = {};
    if (queryInformationFile_(ToWin(file), &status, &information, sizeof information,
                              kFileInternalInformation) != kStatusSuccess) {
      return false;
    }
    index = static_cast<std::uint64_t>(information.indexNumber.QuadPart);
    return true;
  }

  bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t& read) override {
    // Windows 95/98 need the count's address whenever the read is not overlapped.
    DWORD count = 0;
    const BOOL done = ::ReadFile(ToWin(file), buffer, size, &count, nullptr);
    read = count;
    return done != FALSE;
  }

  bool GetSystemInfo(SystemInfo& info) override {
    SYSTEM_INFO system = {};
    ::GetSystemInfo(&system);
    info.allocationGranularity = system.dwAllocationGranularity;
    info.numberOfProcessors = system.dwNumberOfProcessors;
    return true;
  }

  Handle CreateFileMapping(Handle file, std::uint64_t size) override {
    return FromWin(CreateFileMappingA(ToWin(file), nullptr, PAGE_READONLY, HighWord(size),
                                      LowWord(size), nullptr));
  }

  const unsigned char* MapViewOfFile(Handle mapping, std::uint64_t offset,
                                     std::uint32_t length) override {
    return static_cast<const unsigned char*>(
        ::MapViewOfFile(ToWin(mapping), FILE_MAP_READ, HighWord(offset), LowWord(offset), length));
  }

  Handle CreateThread(ThreadStart start, void* argument) override {
    auto* startup = new (std::nothrow) ThreadStartup{start, argument};
    if (startup == nullptr) return kNoHandle;
    // Windows 95/98/ME fail CreateThread without an address for the id.
    DWORD id = 0;
    const HANDLE thread = ::CreateThread(nullptr, 0, RunThread, startup, 0, &id);
    if (thread == nullptr) delete startup;
    return FromWin(thread);
  }

  bool SetThreadPriority(Handle thread, int priority) override {
    return ::SetThreadPriority(ToWin(thread), priority) != FALSE;
  }

  std::uint32_t WaitForSingleObject(Handle handle, std::uint32_t milliseconds) override {
    return ::WaitForSingleObject(ToWin(handle), milliseconds);
  }

  bool GetProcessAffinityMask(std::uint32_t& processMask) override {
    using Function = BOOL(WINAPI*)(HANDLE, DWORD_PTR*, DWORD_PTR*);
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const auto get = kernel == nullptr ? nullptr : Bind<Function>(kernel, "GetProcessAffinityMask");
    DWORD_PTR process = 0, system = 0;
    if (get == nullptr || !get(GetCurrentProcess(), &process, &system)) return false;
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
  bool EnableDebugPrivilege() override;

  int ShowReportWindow(const Text& text, const Text& title) override {
    return ShowReportDialog(text, title);
  }

 private:
  // Loaded at the first PSAPI call, tried again at each call while it fails,
  // and kept loaded for the rest of the run once it succeeded.
  bool BindPsapi() {
    if (psapi_ != nullptr) return true;
    const HMODULE module = LoadSystemLibrary("PSAPI.DLL");
    if (reinterpret_cast<std::uintptr_t>(module) < 32) return false;
    psapi_ = module;
    enumProcesses_ = Bind<EnumProcessesFunction>(module, "EnumProcesses");
    getModuleFileNameEx_ = Bind<GetModuleFileNameExFunction>(module, "GetModuleFileNameExA");
    return true;
  }

  // Looked up in kernel32 once; what a system lacks stays null (NT 4.0 has
  // no ToolHelp32, nothing before Vista QueryFullProcessImageNameA, 95/98/ME
  // and NT 4.0 no GetSystemWindowsDirectoryA).
  void BindKernel32() {
    if (kernel32Bound_) return;
    kernel32Bound_ = true;
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return;
    createSnapshot_ = Bind<SnapshotFunction>(kernel, "CreateToolhelp32Snapshot");
    processFirst_ = Bind<ProcessWalkFunction>(kernel, "Process32First");
    processNext_ = Bind<ProcessWalkFunction>(kernel, "Process32Next");
    queryFullProcessImageName_ =
        Bind<QueryFullProcessImageNameFunction>(kernel, "QueryFullProcessImageNameA");
    getSystemWindowsDirectory_ =
        Bind<GetSystemWindowsDirectoryFunction>(kernel, "GetSystemWindowsDirectoryA");
  }

  // ntdll is in every NT process from its start, so nothing is searched for;
  // 95/98/ME have neither call and leave them null.
  void BindNtdll() {
    if (ntdllBound_) return;
    ntdllBound_ = true;
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr) return;
    setInformationFile_ = Bind<SetInformationFileFunction>(ntdll, "NtSetInformationFile");
    queryInformationFile_ = Bind<QueryInformationFileFunction>(ntdll, "NtQueryInformationFile");
    queryDirectoryFile_ = Bind<QueryDirectoryFileFunction>(ntdll, "NtQueryDirectoryFile");
    statusToError_ = Bind<StatusToErrorFunction>(ntdll, "RtlNtStatusToDosError");
  }

  // Vista added GetFinalPathNameByHandleA, 98 and 2000 GetLongPathNameA.
  void BindPathNames() {
    if (pathNamesBound_) return;
    pathNamesBound_ = true;
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == nullptr) return;
    finalPathName_ = Bind<FinalPathFunction>(kernel, "GetFinalPathNameByHandleA");
    longPathName_ = Bind<LongPathFunction>(kernel, "GetLongPathNameA");
  }

  // user32 is imported, so already loaded; 95/98/ME have no window stations.
  void BindWindowStation() {
    if (windowStationBound_) return;
    windowStationBound_ = true;
    const HMODULE user = GetModuleHandleA("user32.dll");
    if (user == nullptr) return;
    processWindowStation_ = Bind<WindowStationFunction>(user, "GetProcessWindowStation");
    userObjectInformation_ = Bind<UserObjectInformationFunction>(user, "GetUserObjectInformationA");
  }

  const OsVersion version_;
  HMODULE psapi_ = nullptr;
  EnumProcessesFunction enumProcesses_ = nullptr;
  GetModuleFileNameExFunction getModuleFileNameEx_ = nullptr;
  bool kernel32Bound_ = false;
  SnapshotFunction createSnapshot_ = nullptr;
  ProcessWalkFunction processFirst_ = nullptr;
  ProcessWalkFunction processNext_ = nullptr;
  QueryFullProcessImageNameFunction queryFullProcessImageName_ = nullptr;
  GetSystemWindowsDirectoryFunction getSystemWindowsDirectory_ = nullptr;
  bool ntdllBound_ = false;
  SetInformationFileFunction setInformationFile_ = nullptr;
  QueryInformationFileFunction queryInformationFile_ = nullptr;
  QueryDirectoryFileFunction queryDirectoryFile_ = nullptr;
  StatusToErrorFunction statusToError_ = nullptr;
  bool pathNamesBound_ = false;
  FinalPathFunction finalPathName_ = nullptr;
  LongPathFunction longPathName_ = nullptr;
  bool windowStationBound_ = false;
  WindowStationFunction processWindowStation_ = nullptr;
  UserObjectInformationFunction userObjectInformation_ = nullptr;
};

// ---- Every name of a matched file, read-only ones, every process ----------

bool Win32Services::GetFullFileSize(Handle file, std::uint64_t& size) {
  // 0xFFFFFFFF is also a valid low half; only the last error tells them apart.
  SetLastError(NO_ERROR);
  DWORD high = 0;
  const DWORD low = ::GetFileSize(ToWin(file), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  size = (static_cast<std::uint64_t>(high) << 32) | low;
  return true;
}

// FileBasicInformation: times of 0 leave them as they are.
struct FileBasicInformation {
  LARGE_INTEGER creationTime;
  LARGE_INTEGER lastAccessTime;
  LARGE_INTEGER lastWriteTime;
  LARGE_INTEGER changeTime;
  ULONG fileAttributes;
};
constexpr ULONG kFileBasicInformation = 4;
// What SetFileAttributes may set; the rest (folder, reparse point,
// compression, ...) is the file system's own.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

DWORD SettableAttributes(std::uint32_t attributes) {
  const DWORD settable = attributes & kSettableAttributes;
  return settable == 0 ? FILE_ATTRIBUTE_NORMAL : settable;
}

bool Win32Services::SetFileAttributesThroughHandle(Handle file, std::uint32_t attributes) {
  BindNtdll();
  if (setInformationFile_ == nullptr) return false;
  IoStatusBlock status = {};
  FileBasicInformation basic = {};
  basic.fileAttributes = SettableAttributes(attributes);
  return setInformationFile_(ToWin(file), &status, &basic, sizeof basic, kFileBasicInformation) ==
         kStatusSuccess;
}

bool Win32Services::SetFileAttributes(const Text& path, std::uint32_t attributes) {
  return SetFileAttributesA(path.c_str(), SettableAttributes(attributes)) != FALSE;
}

// Vista and later: the names of a file, volume-relative ("\\folder\\name").
using FindFirstFileNameFunction = HANDLE(WINAPI*)(LPCWSTR name, DWORD flags, LPDWORD length, PWSTR link);
using FindNextFileNameFunction = BOOL(WINAPI*)(HANDLE find, LPDWORD length, PWSTR link);

bool WidenUnchanged(const Text& text, std::vector<WCHAR>& wide) {
  const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return false;
  wide.assign(static_cast<std::size_t>(length), L'\0');
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.c_str(), -1, wide.data(), length) == length;
}

// Only a name the code page carries unchanged: by best fit another would
// be named, or none.
bool NarrowUnchanged(const WCHAR* wide, Text& text) {
  BOOL lost = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, nullptr, 0, nullptr, &lost);
  if (length <= 0 || lost) return false;
  std::vector<char> narrow(static_cast<std::size_t>(length), '\0');
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, narrow.data(), length, nullptr, &lost) !=
          length || lost) {
    return false;
  }
  std::vector<WCHAR> back;
  text.assign(narrow.data());
  if (!WidenUnchanged(text, back)) return false;
  for (std::size_t i = 0; i < back.size(); ++i) {
    if (back[i] != wide[i]) return false;  // back ends with its NUL, as wide does
  }
  return true;
}

// One call of FindFirstFileNameW or FindNextFileNameW, asked again with
// the room it says it needs.
template <typename Call>
bool NextFileName(std::vector<WCHAR>& buffer, Call call) {
  for (int tries = 0; tries < 2; ++tries) {
    DWORD length = static_cast<DWORD>(buffer.size());
    if (call(&length, buffer.data())) return true;
    if (GetLastError() != ERROR_MORE_DATA || length <= buffer.size()) return false;
    buffer.assign(length + 1, L'\0');
  }
  return false;
}

bool Win32Services::ListFileNames(const Text& path, std::vector<Text>& names) {
  static const HMODULE kernel = GetModuleHandleA("kernel32.dll");
  static const auto findFirst =
      kernel == nullptr ? nullptr : Bind<FindFirstFileNameFunction>(kernel, "FindFirstFileNameW");
  static const auto findNext =
      kernel == nullptr ? nullptr : Bind<FindNextFileNameFunction>(kernel, "FindNextFileNameW");
  std::vector<WCHAR> wide;
  const bool onADrive = path.size() >= 3 && path[1] == ':' && path[2] == '\\';
  if (findFirst == nullptr || findNext == nullptr || !onADrive || !WidenUnchanged(path, wide)) return false;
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
    names.push_back(path.substr(0, 2) + name);
  }
  const bool complete = unchanged && GetLastError() == ERROR_HANDLE_EOF;
  ::FindClose(find);
  return complete;
}

// advapi32 is imported (the registry), so already loaded; 95/98/ME's has
// no token calls that work.
using OpenProcessTokenFunction = BOOL(WINAPI*)(HANDLE process, DWORD access, HANDLE* token);
using LookupPrivilegeValueFunction = BOOL(WINAPI*)(LPCSTR system, LPCSTR name, LUID* luid);
using AdjustTokenPrivilegesFunction = BOOL(WINAPI*)(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* state,
                                                    DWORD length, TOKEN_PRIVILEGES* previous, DWORD* returned);

bool Win32Services::EnableDebugPrivilege() {
  const HMODULE advapi = GetModuleHandleA("advapi32.dll");
  if (advapi == nullptr || version_.platformId != VER_PLATFORM_WIN32_NT) return false;
  const auto openToken = Bind<OpenProcessTokenFunction>(advapi, "OpenProcessToken");
  const auto lookup = Bind<LookupPrivilegeValueFunction>(advapi, "LookupPrivilegeValueA");
  const auto adjust = Bind<AdjustTokenPrivilegesFunction>(advapi, "AdjustTokenPrivileges");
  if (openToken == nullptr || lookup == nullptr || adjust == nullptr) return false;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!lookup(nullptr, "SeDebugPrivilege", &privileges.Privileges[0].Luid)) return false;
  HANDLE token = nullptr;
  if (!openToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  // It succeeds also when the token lacks the privilege; only the last error tells.
  const bool adjusted = adjust(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr) != FALSE;
  const bool enabled = adjusted && GetLastError() == ERROR_SUCCESS;
  ::CloseHandle(token);
  return enabled;
}

}  // namespace

Services& RealServices() {
  static Win32Services services;
  return services;
}

}  // namespace platform
