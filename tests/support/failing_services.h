// Faults on top of any Services (the real ones under Wine, or the fake):
// the n-th call, or every call of one kind, fails; every other call passes
// through to the services beneath, whose semantics stay their own. A failing
// call is answered by a second Services: by default FailureValues, which
// returns each member's failure value; a shim over the real services can
// answer instead with a real call made to fail.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "forwarding_services.h"

namespace sweep_test {

// Each member's failure value. A failed release still gives the handle up
// (through the services beneath), so that it is released exactly once.
class FailureValues : public ForwardingServices {
 public:
  explicit FailureValues(platform::Services& beneath) : ForwardingServices(beneath) {}

  Handle OpenFileForReading(const Text&) override { return platform::kInvalidHandle; }
  bool GetFileIdentity(Handle, platform::FileIdentity&) override { return false; }
  bool GetFileSize(Handle, std::uint32_t&) override { return false; }
  bool ReadMappedBytes(const unsigned char*, std::uint32_t, const std::function<void()>&) override {
    return false;
  }
  bool UnmapView(const unsigned char* view) override {
    inner().UnmapView(view);
    return false;
  }
  bool CloseHandle(Handle handle) override {
    inner().CloseHandle(handle);
    return false;
  }
  bool DeleteFile(const Text&) override { return false; }
  Handle OpenFileForDeletion(const Text&) override { return platform::kInvalidHandle; }
  bool SetDeleteDisposition(Handle) override { return false; }
  std::uint32_t ExpandEnvironmentStrings(const Text&, char*, std::uint32_t) override { return 0; }
  long RegOpenKey(platform::RootKey, const Text&, Handle&) override { return 2; }  // ERROR_FILE_NOT_FOUND
  long RegQueryValue(Handle, const Text&, unsigned char*, std::uint32_t&) override { return 2; }
  long RegCloseKey(Handle key) override {
    inner().RegCloseKey(key);
    return 6;  // ERROR_INVALID_HANDLE
  }
  bool EnumProcesses(std::uint32_t*, std::uint32_t, std::uint32_t&) override { return false; }
  Handle OpenProcess(std::uint32_t, std::uint32_t) override { return platform::kNoHandle; }
  std::uint32_t GetModuleFileNameEx(Handle, char*, std::uint32_t) override { return 0; }
  Handle CreateProcessSnapshot() override { return platform::kInvalidHandle; }
  bool Process32First(Handle, platform::ProcessRecord&) override { return false; }
  bool Process32Next(Handle, platform::ProcessRecord&) override { return false; }
  bool TerminateProcess(Handle, std::uint32_t) override { return false; }
  void Sleep(std::uint32_t) override {}
  int MessageBox(const Text&, const Text&, std::uint32_t) override { return 0; }
  const char* GetCommandLine() override { return nullptr; }
  Handle GetStandardOutput() override { return platform::kInvalidHandle; }
  bool WriteFile(Handle, const char*, std::uint32_t, std::uint32_t& written) override {
    written = 0;
    return false;
  }
  bool QueryFullProcessImageName(Handle, char*, std::uint32_t&) override {
    return false;
  }
  std::uint32_t GetSystemWindowsDirectory(char*, std::uint32_t) override {
    return 0;
  }
  std::uint32_t GetWindowsDirectory(char*, std::uint32_t) override {
    return 0;
  }
  bool SetPosixDeleteDisposition(Handle) override {
    return false;
  }
  std::uint32_t GetFileAttributes(const Text&, std::uint32_t& lastError) override {
    lastError = platform::kErrorAccessDenied;
    return platform::kInvalidFileAttributes;
  }
  Handle OpenFileForAppending(const Text&, bool) override {
    return platform::kInvalidHandle;
  }
  std::uint32_t GetFileType(Handle) override {
    return platform::kFileTypeUnknown;
  }
  bool GetFileInformationByHandle(Handle, platform::FileInformation&) override {
    return false;
  }
  std::uint32_t GetFinalPathNameByHandle(Handle, char*, std::uint32_t) override {
    return 0;
  }
  std::uint32_t GetFullPathName(const Text&, char*, std::uint32_t) override {
    return 0;
  }
  std::uint32_t GetLongPathName(const Text&, char*, std::uint32_t) override {
    return 0;
  }
  bool SetFilePointerToEnd(Handle) override {
    return false;
  }
  std::uint32_t GetLastError() override {
    return 0;
  }
  void GetSystemTime(platform::SystemTime& time) override { inner().GetSystemTime(time); }
  bool GetComputerName(char*, std::uint32_t&) override {
    return false;
  }
  Handle GetProcessWindowStation() override {
    return platform::kNoHandle;
  }
  bool GetUserObjectInformation(Handle, std::uint32_t&) override {
    return false;
  }
  std::uint32_t GetLogicalDriveStrings(std::uint32_t, char*) override {
    return 0;
  }
  std::uint32_t GetDriveType(const Text&) override {
    return platform::kDriveUnknown;
  }
  bool GetVolumeInformation(const Text&, std::uint32_t&) override {
    return false;
  }
  Handle FindFirstFile(const Text&, platform::FindData&, std::uint32_t& error) override {
    error = platform::kErrorAccessDenied;
    return platform::kInvalidHandle;
  }
  bool FindNextFile(Handle, platform::FindData&, std::uint32_t& error) override {
    error = platform::kErrorAccessDenied;
    return false;
  }
  bool FindClose(Handle find) override {
    inner().FindClose(find);
    return false;
  }
  Handle OpenFolder(const Text&) override {
    return platform::kInvalidHandle;
  }
  bool GetFileIndex(Handle, std::uint64_t&) override { return false; }
  bool ReadFolder(Handle, bool, std::vector<platform::FindData>& entries, std::uint32_t& error) override {
    entries.clear();
    error = platform::kErrorAccessDenied;
    return false;
  }
  bool ReadFile(Handle, void*, std::uint32_t, std::uint32_t& read) override {
    read = 0;
    return false;
  }

  // ---- The full scan at speed: views, digest threads, its windows ----
  bool GetSystemInfo(platform::SystemInfo&) override {
    return false;
  }
  Handle CreateFileMapping(Handle, std::uint64_t) override {
    return platform::kNoHandle;
  }
  const unsigned char* MapViewOfFile(Handle, std::uint64_t, std::uint32_t) override {
    return nullptr;
  }
  Handle CreateThread(platform::ThreadStart, void*) override {
    return platform::kNoHandle;
  }
  bool SetThreadPriority(Handle, int) override {
    return false;
  }
  std::uint32_t WaitForSingleObject(Handle, std::uint32_t) override {
    return platform::kWaitFailed;
  }
  bool GetProcessAffinityMask(std::uint32_t&) override {
    return false;
  }
  Handle CreateProgressWindow(const Text&) override {
    return platform::kNoHandle;
  }
  bool SetProgressWindowTexts(Handle, const Text&, const Text&, std::uint32_t) override {
    return false;
  }
  bool PeekProgressMessages(Handle) override {
    return false;
  }
  bool DestroyProgressWindow(Handle window) override {
    inner().DestroyProgressWindow(window);
    return false;
  }
  std::uint32_t GetWorkAreaLines() override {
    return 0;
  }
  int ShowReportWindow(const Text&, const Text&) override {
    return 0;
  }
  // ---- Every name of a matched file, read-only ones, every process -------
  bool GetFullFileSize(Handle, std::uint64_t&) override { return false; }
  bool SetFileAttributesThroughHandle(Handle, std::uint32_t) override { return false; }
  bool SetFileAttributes(const Text&, std::uint32_t) override { return false; }
  bool ListFileNames(const Text&, std::vector<Text>&) override { return false; }
  bool EnableDebugPrivilege() override { return false; }
};

class FailingServices : public ForwardingServices {
 public:
  // failure answers the failing calls; it outlives this object.
  FailingServices(platform::Services& beneath, platform::Services& failure)
      : ForwardingServices(beneath), failure_(failure) {}

  // Counting every call but Version from 1.
  void FailNthCall(std::size_t n) { failNth_ = n; }
  // By the member's name, as in "CloseHandle".
  void FailEveryCall(const char* name) { failKind_ = name; }

  std::size_t calls() const { return log_.size(); }
  // The name of every call, in order.
  const std::vector<const char*>& log() const { return log_; }
  std::size_t failuresInjected() const { return failuresInjected_; }

  Handle OpenFileForReading(const Text& name) override {
    return Fails("OpenFileForReading") ? failure_.OpenFileForReading(name) : inner().OpenFileForReading(name);
  }
  bool GetFileIdentity(Handle file, platform::FileIdentity& identity) override {
    return Fails("GetFileIdentity") ? failure_.GetFileIdentity(file, identity)
                                    : inner().GetFileIdentity(file, identity);
  }
  bool GetFileSize(Handle file, std::uint32_t& size) override {
    return Fails("GetFileSize") ? failure_.GetFileSize(file, size) : inner().GetFileSize(file, size);
  }
  bool ReadMappedBytes(const unsigned char* view, std::uint32_t size,
                       const std::function<void()>& read) override {
    return Fails("ReadMappedBytes") ? failure_.ReadMappedBytes(view, size, read)
                                    : inner().ReadMappedBytes(view, size, read);
  }
  bool UnmapView(const unsigned char* view) override {
    return Fails("UnmapView") ? failure_.UnmapView(view) : inner().UnmapView(view);
  }
  bool CloseHandle(Handle handle) override {
    return Fails("CloseHandle") ? failure_.CloseHandle(handle) : inner().CloseHandle(handle);
  }
  bool DeleteFile(const Text& path) override {
    return Fails("DeleteFile") ? failure_.DeleteFile(path) : inner().DeleteFile(path);
  }
  Handle OpenFileForDeletion(const Text& path) override {
    return Fails("OpenFileForDeletion") ? failure_.OpenFileForDeletion(path)
                                        : inner().OpenFileForDeletion(path);
  }
  bool SetDeleteDisposition(Handle file) override {
    return Fails("SetDeleteDisposition") ? failure_.SetDeleteDisposition(file)
                                         : inner().SetDeleteDisposition(file);
  }
  std::uint32_t ExpandEnvironmentStrings(const Text& source, char* buffer,
                                         std::uint32_t size) override {
    return Fails("ExpandEnvironmentStrings") ? failure_.ExpandEnvironmentStrings(source, buffer, size)
                                             : inner().ExpandEnvironmentStrings(source, buffer, size);
  }
  long RegOpenKey(platform::RootKey root, const Text& subkey, Handle& key) override {
    return Fails("RegOpenKey") ? failure_.RegOpenKey(root, subkey, key) : inner().RegOpenKey(root, subkey, key);
  }
  long RegQueryValue(Handle key, const Text& name, unsigned char* buffer,
                     std::uint32_t& size) override {
    return Fails("RegQueryValue") ? failure_.RegQueryValue(key, name, buffer, size)
                                  : inner().RegQueryValue(key, name, buffer, size);
  }
  long RegCloseKey(Handle key) override {
    return Fails("RegCloseKey") ? failure_.RegCloseKey(key) : inner().RegCloseKey(key);
  }
  bool EnumProcesses(std::uint32_t* ids, std::uint32_t bytes, std::uint32_t& returned) override {
    return Fails("EnumProcesses") ? failure_.EnumProcesses(ids, bytes, returned)
                                  : inner().EnumProcesses(ids, bytes, returned);
  }
  Handle OpenProcess(std::uint32_t access, std::uint32_t id) override {
    return Fails("OpenProcess") ? failure_.OpenProcess(access, id) : inner().OpenProcess(access, id);
  }
  std::uint32_t GetModuleFileNameEx(Handle process, char* buffer, std::uint32_t size) override {
    return Fails("GetModuleFileNameEx") ? failure_.GetModuleFileNameEx(process, buffer, size)
                                        : inner().GetModuleFileNameEx(process, buffer, size);
  }
  Handle CreateProcessSnapshot() override {
    return Fails("CreateProcessSnapshot") ? failure_.CreateProcessSnapshot() : inner().CreateProcessSnapshot();
  }
  bool Process32First(Handle snapshot, platform::ProcessRecord& record) override {
    return Fails("Process32First") ? failure_.Process32First(snapshot, record)
                                   : inner().Process32First(snapshot, record);
  }
  bool Process32Next(Handle snapshot, platform::ProcessRecord& record) override {
    return Fails("Process32Next") ? failure_.Process32Next(snapshot, record)
                                  : inner().Process32Next(snapshot, record);
  }
  bool TerminateProcess(Handle process, std::uint32_t exitCode) override {
    return Fails("TerminateProcess") ? failure_.TerminateProcess(process, exitCode)
                                     : inner().TerminateProcess(process, exitCode);
  }
  void Sleep(std::uint32_t milliseconds) override {
    if (Fails("Sleep")) {
      failure_.Sleep(milliseconds);
    } else {
      inner().Sleep(milliseconds);
    }
  }
  int MessageBox(const Text& text, const Text& title, std::uint32_t style) override {
    return Fails("MessageBox") ? failure_.MessageBox(text, title, style) : inner().MessageBox(text, title, style);
  }
  const char* GetCommandLine() override {
    return Fails("GetCommandLine") ? failure_.GetCommandLine() : inner().GetCommandLine();
  }
  Handle GetStandardOutput() override {
    return Fails("GetStandardOutput") ? failure_.GetStandardOutput() : inner().GetStandardOutput();
  }
  bool WriteFile(Handle file, const char* bytes, std::uint32_t size,
                 std::uint32_t& written) override {
    return Fails("WriteFile") ? failure_.WriteFile(file, bytes, size, written)
                              : inner().WriteFile(file, bytes, size, written);
  }
  bool QueryFullProcessImageName(Handle process, char* buffer, std::uint32_t& size) override {
    return Fails("QueryFullProcessImageName") ? failure_.QueryFullProcessImageName(process, buffer, size)
                      : inner().QueryFullProcessImageName(process, buffer, size);
  }
  std::uint32_t GetSystemWindowsDirectory(char* buffer, std::uint32_t size) override {
    return Fails("GetSystemWindowsDirectory") ? failure_.GetSystemWindowsDirectory(buffer, size)
                      : inner().GetSystemWindowsDirectory(buffer, size);
  }
  std::uint32_t GetWindowsDirectory(char* buffer, std::uint32_t size) override {
    return Fails("GetWindowsDirectory") ? failure_.GetWindowsDirectory(buffer, size)
                      : inner().GetWindowsDirectory(buffer, size);
  }
  bool SetPosixDeleteDisposition(Handle file) override {
    return Fails("SetPosixDeleteDisposition") ? failure_.SetPosixDeleteDisposition(file)
                      : inner().SetPosixDeleteDisposition(file);
  }
  std::uint32_t GetFileAttributes(const Text& path, std::uint32_t& lastError) override {
    return Fails("GetFileAttributes") ? failure_.GetFileAttributes(path, lastError)
                      : inner().GetFileAttributes(path, lastError);
  }
  Handle OpenFileForAppending(const Text& path, bool create) override {
    return Fails("OpenFileForAppending") ? failure_.OpenFileForAppending(path, create)
                      : inner().OpenFileForAppending(path, create);
  }
  std::uint32_t GetFileType(Handle file) override {
    return Fails("GetFileType") ? failure_.GetFileType(file)
                      : inner().GetFileType(file);
  }
  bool GetFileInformationByHandle(Handle file, platform::FileInformation& information) override {
    return Fails("GetFileInformationByHandle") ? failure_.GetFileInformationByHandle(file, information)
                      : inner().GetFileInformationByHandle(file, information);
  }
  std::uint32_t GetFinalPathNameByHandle(Handle file, char* buffer, std::uint32_t size) override {
    return Fails("GetFinalPathNameByHandle") ? failure_.GetFinalPathNameByHandle(file, buffer, size)
                      : inner().GetFinalPathNameByHandle(file, buffer, size);
  }
  std::uint32_t GetFullPathName(const Text& path, char* buffer, std::uint32_t size) override {
    return Fails("GetFullPathName") ? failure_.GetFullPathName(path, buffer, size)
                      : inner().GetFullPathName(path, buffer, size);
  }
  std::uint32_t GetLongPathName(const Text& path, char* buffer, std::uint32_t size) override {
    return Fails("GetLongPathName") ? failure_.GetLongPathName(path, buffer, size)
                      : inner().GetLongPathName(path, buffer, size);
  }
  bool SetFilePointerToEnd(Handle file) override {
    return Fails("SetFilePointerToEnd") ? failure_.SetFilePointerToEnd(file)
                      : inner().SetFilePointerToEnd(file);
  }
  std::uint32_t GetLastError() override {
    return Fails("GetLastError") ? failure_.GetLastError()
                      : inner().GetLastError();
  }
  void GetSystemTime(platform::SystemTime& time) override {
    if (Fails("GetSystemTime")) {
      failure_.GetSystemTime(time);
    } else {
      inner().GetSystemTime(time);
    }
  }
  bool GetComputerName(char* buffer, std::uint32_t& size) override {
    return Fails("GetComputerName") ? failure_.GetComputerName(buffer, size)
                      : inner().GetComputerName(buffer, size);
  }
  Handle GetProcessWindowStation() override {
    return Fails("GetProcessWindowStation") ? failure_.GetProcessWindowStation()
                      : inner().GetProcessWindowStation();
  }
  bool GetUserObjectInformation(Handle object, std::uint32_t& flags) override {
    return Fails("GetUserObjectInformation") ? failure_.GetUserObjectInformation(object, flags)
                      : inner().GetUserObjectInformation(object, flags);
  }
  std::uint32_t GetLogicalDriveStrings(std::uint32_t size, char* buffer) override {
    return Fails("GetLogicalDriveStrings") ? failure_.GetLogicalDriveStrings(size, buffer)
                      : inner().GetLogicalDriveStrings(size, buffer);
  }
  std::uint32_t GetDriveType(const Text& root) override {
    return Fails("GetDriveType") ? failure_.GetDriveType(root)
                      : inner().GetDriveType(root);
  }
  bool GetVolumeInformation(const Text& root, std::uint32_t& serial) override {
    return Fails("GetVolumeInformation") ? failure_.GetVolumeInformation(root, serial)
                      : inner().GetVolumeInformation(root, serial);
  }
  Handle FindFirstFile(const Text& pattern, platform::FindData& data, std::uint32_t& error) override {
    return Fails("FindFirstFile") ? failure_.FindFirstFile(pattern, data, error)
                      : inner().FindFirstFile(pattern, data, error);
  }
  bool FindNextFile(Handle find, platform::FindData& data, std::uint32_t& error) override {
    return Fails("FindNextFile") ? failure_.FindNextFile(find, data, error)
                      : inner().FindNextFile(find, data, error);
  }
  bool FindClose(Handle find) override {
    return Fails("FindClose") ? failure_.FindClose(find)
                      : inner().FindClose(find);
  }
  Handle OpenFolder(const Text& path) override {
    return Fails("OpenFolder") ? failure_.OpenFolder(path)
                      : inner().OpenFolder(path);
  }
  bool GetFileIndex(Handle file, std::uint64_t& index) override {
    return Fails("GetFileIndex") ? failure_.GetFileIndex(file, index) : inner().GetFileIndex(file, index);
  }
  bool ReadFolder(Handle folder, bool restart, std::vector<platform::FindData>& entries,
                  std::uint32_t& error) override {
    return Fails("ReadFolder") ? failure_.ReadFolder(folder, restart, entries, error)
                               : inner().ReadFolder(folder, restart, entries, error);
  }
  bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t& read) override {
    return Fails("ReadFile") ? failure_.ReadFile(file, buffer, size, read)
                      : inner().ReadFile(file, buffer, size, read);
  }

  // ---- The full scan at speed: views, digest threads, its windows ----
  bool GetSystemInfo(platform::SystemInfo& info) override {
    return Fails("GetSystemInfo") ? failure_.GetSystemInfo(info) : inner().GetSystemInfo(info);
  }
  Handle CreateFileMapping(Handle file, std::uint64_t size) override {
    return Fails("CreateFileMapping") ? failure_.CreateFileMapping(file, size) : inner().CreateFileMapping(file, size);
  }
  const unsigned char* MapViewOfFile(Handle mapping, std::uint64_t offset, std::uint32_t length) override {
    return Fails("MapViewOfFile") ? failure_.MapViewOfFile(mapping, offset, length) : inner().MapViewOfFile(mapping, offset, length);
  }
  Handle CreateThread(platform::ThreadStart start, void* argument) override {
    return Fails("CreateThread") ? failure_.CreateThread(start, argument) : inner().CreateThread(start, argument);
  }
  bool SetThreadPriority(Handle thread, int priority) override {
    return Fails("SetThreadPriority") ? failure_.SetThreadPriority(thread, priority) : inner().SetThreadPriority(thread, priority);
  }
  std::uint32_t WaitForSingleObject(Handle handle, std::uint32_t milliseconds) override {
    return Fails("WaitForSingleObject") ? failure_.WaitForSingleObject(handle, milliseconds) : inner().WaitForSingleObject(handle, milliseconds);
  }
  bool GetProcessAffinityMask(std::uint32_t& processMask) override {
    return Fails("GetProcessAffinityMask") ? failure_.GetProcessAffinityMask(processMask) : inner().GetProcessAffinityMask(processMask);
  }
  Handle CreateProgressWindow(const Text& title) override {
    return Fails("CreateProgressWindow") ? failure_.CreateProgressWindow(title) : inner().CreateProgressWindow(title);
  }
  bool SetProgressWindowTexts(Handle window, const Text& folder, const Text& counts, std::uint32_t position) override {
    return Fails("SetProgressWindowTexts") ? failure_.SetProgressWindowTexts(window, folder, counts, position) : inner().SetProgressWindowTexts(window, folder, counts, position);
  }
  bool PeekProgressMessages(Handle window) override {
    return Fails("PeekProgressMessages") ? failure_.PeekProgressMessages(window) : inner().PeekProgressMessages(window);
  }
  bool DestroyProgressWindow(Handle window) override {
    return Fails("DestroyProgressWindow") ? failure_.DestroyProgressWindow(window) : inner().DestroyProgressWindow(window);
  }
  std::uint32_t GetWorkAreaLines() override {
    return Fails("GetWorkAreaLines") ? failure_.GetWorkAreaLines() : inner().GetWorkAreaLines();
  }
  int ShowReportWindow(const Text& text, const Text& title) override {
    return Fails("ShowReportWindow") ? failure_.ShowReportWindow(text, title) : inner().ShowReportWindow(text, title);
  }
  // ---- Every name of a matched file, read-only ones, every process -------
  bool GetFullFileSize(Handle file, std::uint64_t& size) override {
    return Fails("GetFullFileSize") ? failure_.GetFullFileSize(file, size) : inner().GetFullFileSize(file, size);
  }
  bool SetFileAttributesThroughHandle(Handle file, std::uint32_t attributes) override {
    return Fails("SetFileAttributesThroughHandle") ? failure_.SetFileAttributesThroughHandle(file, attributes)
                                                   : inner().SetFileAttributesThroughHandle(file, attributes);
  }
  bool SetFileAttributes(const Text& path, std::uint32_t attributes) override {
    return Fails("SetFileAttributes") ? failure_.SetFileAttributes(path, attributes)
                                      : inner().SetFileAttributes(path, attributes);
  }
  bool ListFileNames(const Text& path, std::vector<Text>& names) override {
    return Fails("ListFileNames") ? failure_.ListFileNames(path, names) : inner().ListFileNames(path, names);
  }
  bool EnableDebugPrivilege() override {
    return Fails("EnableDebugPrivilege") ? failure_.EnableDebugPrivilege() : inner().EnableDebugPrivilege();
  }

 private:
  // Counts and logs the call; true when it must fail.
  bool Fails(const char* name) {
    log_.push_back(name);
    const bool fail = log_.size() == failNth_ || (failKind_ != nullptr && std::strcmp(failKind_, name) == 0);
    if (fail) ++failuresInjected_;
    return fail;
  }

  platform::Services& failure_;
  std::size_t failNth_ = 0;
  const char* failKind_ = nullptr;
  std::vector<const char*> log_;
  std::size_t failuresInjected_ = 0;
};

}  // namespace sweep_test
