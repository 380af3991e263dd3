// Services that pass every call on to other Services: the base of the test
// shims that watch, pause or fail some calls and leave the rest to the real
// services (or the fake) beneath. A new member of Services gets its
// forwarding line here.
#pragma once

#include "platform/services.h"

namespace sweep_test {

using platform::Handle;
using platform::Text;

class ForwardingServices : public platform::Services {
 public:
  explicit ForwardingServices(platform::Services& inner) : inner_(inner) {}

  platform::OsVersion Version() override { return inner_.Version(); }
  Handle OpenFileForReading(const Text& name) override { return inner_.OpenFileForReading(name); }
  bool GetFileIdentity(Handle file, platform::FileIdentity& identity) override {
    return inner_.GetFileIdentity(file, identity);
  }
  bool GetFileSize(Handle file, std::uint32_t& size) override { return inner_.GetFileSize(file, size); }
  bool ReadMappedBytes(const unsigned char* view, std::uint32_t size,
                       const std::function<void()>& read) override {
    return inner_.ReadMappedBytes(view, size, read);
  }
  bool UnmapView(const unsigned char* view) override { return inner_.UnmapView(view); }
  bool CloseHandle(Handle handle) override { return inner_.CloseHandle(handle); }
  bool DeleteFile(const Text& path) override { return inner_.DeleteFile(path); }
  Handle OpenFileForDeletion(const Text& path) override { return inner_.OpenFileForDeletion(path); }
  bool SetDeleteDisposition(Handle file) override { return inner_.SetDeleteDisposition(file); }
  std::uint32_t ExpandEnvironmentStrings(const Text& source, char* buffer,
                                         std::uint32_t size) override {
    return inner_.ExpandEnvironmentStrings(source, buffer, size);
  }
  long RegOpenKey(platform::RootKey root, const Text& subkey, Handle& key) override {
    return inner_.RegOpenKey(root, subkey, key);
  }
  long RegQueryValue(Handle key, const Text& name, unsigned char* buffer,
                     std::uint32_t& size) override {
    return inner_.RegQueryValue(key, name, buffer, size);
  }
  long RegCloseKey(Handle key) override { return inner_.RegCloseKey(key); }
  bool EnumProcesses(std::uint32_t* ids, std::uint32_t bytes, std::uint32_t& returned) override {
    return inner_.EnumProcesses(ids, bytes, returned);
  }
  Handle OpenProcess(std::uint32_t access, std::uint32_t id) override {
    return inner_.OpenProcess(access, id);
  }
  std::uint32_t GetModuleFileNameEx(Handle process, char* buffer, std::uint32_t size) override {
    return inner_.GetModuleFileNameEx(process, buffer, size);
  }
  Handle CreateProcessSnapshot() override { return inner_.CreateProcessSnapshot(); }
  bool Process32First(Handle snapshot, platform::ProcessRecord& record) override {
    return inner_.Process32First(snapshot, record);
  }
  bool Process32Next(Handle snapshot, platform::ProcessRecord& record) override {
    return inner_.Process32Next(snapshot, record);
  }
  bool TerminateProcess(Handle process, std::uint32_t exitCode) override {
    return inner_.TerminateProcess(process, exitCode);
  }
  void Sleep(std::uint32_t milliseconds) override { inner_.Sleep(milliseconds); }
  int MessageBox(const Text& text, const Text& title, std::uint32_t style) override {
    return inner_.MessageBox(text, title, style);
  }
  const char* GetCommandLine() override { return inner_.GetCommandLine(); }
  Handle GetStandardOutput() override { return inner_.GetStandardOutput(); }
  bool WriteFile(Handle file, const char* bytes, std::uint32_t size,
                 std::uint32_t& written) override {
    return inner_.WriteFile(file, bytes, size, written);
  }
  bool QueryFullProcessImageName(Handle process, char* buffer, std::uint32_t& size) override {
    return inner_.QueryFullProcessImageName(process, buffer, size);
  }
  std::uint32_t GetSystemWindowsDirectory(char* buffer, std::uint32_t size) override {
    return inner_.GetSystemWindowsDirectory(buffer, size);
  }
  std::uint32_t GetWindowsDirectory(char* buffer, std::uint32_t size) override {
    return inner_.GetWindowsDirectory(buffer, size);
  }
  bool SetPosixDeleteDisposition(Handle file) override {
    return inner_.SetPosixDeleteDisposition(file);
  }
  std::uint32_t GetFileAttributes(const Text& path, std::uint32_t& lastError) override {
    return inner_.GetFileAttributes(path, lastError);
  }
  Handle OpenFileForAppending(const Text& path, bool create) override {
    return inner_.OpenFileForAppending(path, create);
  }
  std::uint32_t GetFileType(Handle file) override {
    return inner_.GetFileType(file);
  }
  bool GetFileInformationByHandle(Handle file, platform::FileInformation& information) override {
    return inner_.GetFileInformationByHandle(file, information);
  }
  std::uint32_t GetFinalPathNameByHandle(Handle file, char* buffer, std::uint32_t size) override {
    return inner_.GetFinalPathNameByHandle(file, buffer, size);
  }
  std::uint32_t GetFullPathName(const Text& path, char* buffer, std::uint32_t size) override {
    return inner_.GetFullPathName(path, buffer, size);
  }
  std::uint32_t GetLongPathName(const Text& path, char* buffer, std::uint32_t size) override {
    return inner_.GetLongPathName(path, buffer, size);
  }
  bool SetFilePointerToEnd(Handle file) override {
    return inner_.SetFilePointerToEnd(file);
  }
  std::uint32_t GetLastError() override {
    return inner_.GetLastError();
  }
  void GetSystemTime(platform::SystemTime& time) override {
    inner_.GetSystemTime(time);
  }
  bool GetComputerName(char* buffer, std::uint32_t& size) override {
    return inner_.GetComputerName(buffer, size);
  }
  Handle GetProcessWindowStation() override {
    return inner_.GetProcessWindowStation();
  }
  bool GetUserObjectInformation(Handle object, std::uint32_t& flags) override {
    return inner_.GetUserObjectInformation(object, flags);
  }
  std::uint32_t GetLogicalDriveStrings(std::uint32_t size, char* buffer) override {
    return inner_.GetLogicalDriveStrings(size, buffer);
  }
  std::uint32_t GetDriveType(const Text& root) override {
    return inner_.GetDriveType(root);
  }
  bool GetVolumeInformation(const Text& root, std::uint32_t& serial) override {
    return inner_.GetVolumeInformation(root, serial);
  }
  Handle FindFirstFile(const Text& pattern, platform::FindData& data, std::uint32_t& error) override {
    return inner_.FindFirstFile(pattern, data, error);
  }
  bool FindNextFile(Handle find, platform::FindData& data, std::uint32_t& error) override {
    return inner_.FindNextFile(find, data, error);
  }
  bool FindClose(Handle find) override {
    return inner_.FindClose(find);
  }
  Handle OpenFolder(const Text& path) override {
    return inner_.OpenFolder(path);
  }
  bool GetFileIndex(Handle file, std::uint64_t& index) override { return inner_.GetFileIndex(file, index); }
  bool ReadFolder(Handle folder, bool restart, std::vector<platform::FindData>& entries,
                  std::uint32_t& error) override {
    return inner_.ReadFolder(folder, restart, entries, error);
  }
  bool ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t& read) override {
    return inner_.ReadFile(file, buffer, size, read);
  }

  // ---- The full scan at speed: views, digest threads, its windows ----
  bool GetSystemInfo(platform::SystemInfo& info) override {
    return inner_.GetSystemInfo(info);
  }
  Handle CreateFileMapping(Handle file, std::uint64_t size) override {
    return inner_.CreateFileMapping(file, size);
  }
  const unsigned char* MapViewOfFile(Handle mapping, std::uint64_t offset, std::uint32_t length) override {
    return inner_.MapViewOfFile(mapping, offset, length);
  }
  Handle CreateThread(platform::ThreadStart start, void* argument) override {
    return inner_.CreateThread(start, argument);
  }
  bool SetThreadPriority(Handle thread, int priority) override {
    return inner_.SetThreadPriority(thread, priority);
  }
  std::uint32_t WaitForSingleObject(Handle handle, std::uint32_t milliseconds) override {
    return inner_.WaitForSingleObject(handle, milliseconds);
  }
  bool GetProcessAffinityMask(std::uint32_t& processMask) override {
    return inner_.GetProcessAffinityMask(processMask);
  }
  Handle CreateProgressWindow(const Text& title) override {
    return inner_.CreateProgressWindow(title);
  }
  bool SetProgressWindowTexts(Handle window, const Text& folder, const Text& counts, std::uint32_t position) override {
    return inner_.SetProgressWindowTexts(window, folder, counts, position);
  }
  bool PeekProgressMessages(Handle window) override {
    return inner_.PeekProgressMessages(window);
  }
  bool DestroyProgressWindow(Handle window) override {
    return inner_.DestroyProgressWindow(window);
  }
  std::uint32_t GetWorkAreaLines() override {
    return inner_.GetWorkAreaLines();
  }
  int ShowReportWindow(const Text& text, const Text& title) override {
    return inner_.ShowReportWindow(text, title);
  }
  // ---- Every name of a matched file, read-only ones, every process -------
  bool GetFullFileSize(Handle file, std::uint64_t& size) override { return inner_.GetFullFileSize(file, size); }
  bool SetFileAttributesThroughHandle(Handle file, std::uint32_t attributes) override {
    return inner_.SetFileAttributesThroughHandle(file, attributes);
  }
  bool SetFileAttributes(const Text& path, std::uint32_t attributes) override {
    return inner_.SetFileAttributes(path, attributes);
  }
  bool ListFileNames(const Text& path, std::vector<Text>& names) override { return inner_.ListFileNames(path, names); }
  bool EnableDebugPrivilege() override { return inner_.EnableDebugPrivilege(); }

 protected:
  platform::Services& inner() { return inner_; }

 private:
  platform::Services& inner_;
};

}  // namespace sweep_test
