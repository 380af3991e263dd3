// The answer to a failing call under Wine: where it is safe, the real call
// itself, made to fail (a handle that is none, a path or key that is not
// there, a read fault raised inside the view), so that the failure branches
// of the real services run. Releases still give the handle up, once; the
// calls that cannot be made to fail safely answer with the failure value
// (GetLogicalDriveStrings, GetDriveType, EnumProcesses, CreateProcessSnapshot, CreateThreadSnapshot,
// ExpandEnvironmentStrings,
// the Windows folder calls, GetStandardOutput, GetProcessWindowStation,
// GetLastError, GetCommandLine, Sleep, MessageBox, GetVolumePathName, which
// only follows a ListFileNames that Wine 8.0 never answers, and those named
// below).
#pragma once

#include <windows.h>

#include "faults.h"

namespace sweep_test {

class RealFailures : public FailureValues {
 public:
  explicit RealFailures(platform::Services& beneath) : FailureValues(beneath) {}

  Handle OpenFileForReading(const Text&) override { return inner().OpenFileForReading(kMissingPath); }
  bool GetFileIdentity(Handle, platform::FileIdentity& identity) override {
    return inner().GetFileIdentity(platform::kNoHandle, identity);
  }
  bool GetFileSize(Handle, std::uint32_t& size) override {
    return inner().GetFileSize(platform::kNoHandle, size);
  }
  Handle CreateFileMapping(Handle, std::uint64_t size) override {
    // Not kInvalidHandle: that would make a mapping backed by the paging file.
    return inner().CreateFileMapping(platform::kNoHandle, size);
  }
  const unsigned char* MapViewOfFile(Handle, std::uint64_t offset, std::uint32_t length) override {
    return inner().MapViewOfFile(platform::kNoHandle, offset, length);
  }
  // The bytes are read, then a read fault strikes inside the view, as a
  // failing disk would.
  bool ReadMappedBytes(const unsigned char* view, std::uint32_t size,
                       const std::function<void()>& read) override {
    return inner().ReadMappedBytes(view, size, [&] {
      read();
      const ULONG_PTR fault[3] = {0, reinterpret_cast<ULONG_PTR>(view), 0xC000009CUL};  // a read; STATUS_DEVICE_DATA_ERROR
      RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, fault);
    });
  }
  bool DeleteFile(const Text&) override { return inner().DeleteFile(kMissingPath); }
  Handle OpenFileForDeletion(const Text&) override { return inner().OpenFileForDeletion(kMissingPath); }
  bool SetDeleteDisposition(Handle) override { return inner().SetDeleteDisposition(platform::kNoHandle); }
  long RegOpenKey(platform::RootKey root, const Text&, Handle& key) override {
    return inner().RegOpenKey(root, "SOFTWARE\\SmartKiller Sweep fault\\missing", key);
  }
  long RegQueryValue(Handle key, const Text&, unsigned char* buffer, std::uint32_t& size) override {
    return inner().RegQueryValue(key, "SmartKiller Sweep fault missing", buffer, size);
  }
  // Id 0, the idle process, is never opened.
  Handle OpenProcess(std::uint32_t access, std::uint32_t) override { return inner().OpenProcess(access, 0); }
  // Never kInvalidHandle for a process: that is the calling process itself.
  std::uint32_t GetModuleFileNameEx(Handle, char16_t* buffer, std::uint32_t size) override {
    return inner().GetModuleFileNameEx(platform::kNoHandle, buffer, size);
  }
  bool Process32First(Handle, platform::ProcessRecord& record) override {
    return inner().Process32First(platform::kNoHandle, record);
  }
  bool Process32Next(Handle, platform::ProcessRecord& record) override {
    return inner().Process32Next(platform::kNoHandle, record);
  }
  bool TerminateProcess(Handle, std::uint32_t exitCode) override {
    return inner().TerminateProcess(platform::kNoHandle, exitCode);
  }
  // Holding a process still: a handle that is none, thread id 0 (no thread).
  bool SuspendProcess(Handle) override { return inner().SuspendProcess(platform::kNoHandle); }
  bool ResumeProcess(Handle) override { return inner().ResumeProcess(platform::kNoHandle); }
  bool Thread32First(Handle, platform::ThreadRecord& record) override {
    return inner().Thread32First(platform::kNoHandle, record);
  }
  bool Thread32Next(Handle, platform::ThreadRecord& record) override {
    return inner().Thread32Next(platform::kNoHandle, record);
  }
  Handle OpenThread(std::uint32_t access, std::uint32_t) override { return inner().OpenThread(access, 0); }
  bool SuspendThread(Handle) override { return inner().SuspendThread(platform::kNoHandle); }
  bool ResumeThread(Handle) override { return inner().ResumeThread(platform::kNoHandle); }
  bool WriteFile(Handle, const char* bytes, std::uint32_t size, std::uint32_t& written) override {
    return inner().WriteFile(platform::kNoHandle, bytes, size, written);
  }
  bool QueryFullProcessImageName(Handle, char16_t* buffer, std::uint32_t& size) override {
    return inner().QueryFullProcessImageName(platform::kNoHandle, buffer, size);
  }
  bool SetPosixDeleteDisposition(Handle) override {
    return inner().SetPosixDeleteDisposition(platform::kNoHandle);
  }
  // GetFileAttributes keeps its failure value: a real failure on a missing
  // path says ERROR_FILE_NOT_FOUND, which would read as a deletion that worked.

  // The log.
  Handle OpenFileForAppending(const Text&, bool create) override {
    return inner().OpenFileForAppending(kMissingPath, create);
  }
  std::uint32_t GetFileType(Handle) override { return inner().GetFileType(platform::kNoHandle); }
  bool GetFileInformationByHandle(Handle, platform::FileInformation& information) override {
    return inner().GetFileInformationByHandle(platform::kNoHandle, information);
  }
  std::uint32_t GetFinalPathNameByHandle(Handle, char* buffer, std::uint32_t size) override {
    return inner().GetFinalPathNameByHandle(platform::kNoHandle, buffer, size);
  }
  std::uint32_t GetFullPathName(const Text&, char* buffer, std::uint32_t size) override {
    return inner().GetFullPathName("", buffer, size);  // an empty name has no full path
  }
  std::uint32_t GetLongPathName(const Text&, char* buffer, std::uint32_t size) override {
    return inner().GetLongPathName(kMissingPath, buffer, size);
  }
  bool SetFilePointerToEnd(Handle) override { return inner().SetFilePointerToEnd(platform::kNoHandle); }
  // No room at all: the size it would need is not passed on.
  bool GetComputerName(char* buffer, std::uint32_t&) override {
    std::uint32_t none = 0;
    return inner().GetComputerName(buffer, none);
  }
  bool GetUserObjectInformation(Handle, std::uint32_t& flags) override {
    return inner().GetUserObjectInformation(platform::kNoHandle, flags);
  }

  // The full scan. FindNextFile keeps its failure value (its failure branch
  // runs at the end of every listing); a handle that is none would be read
  // as a listing's own memory there.
  bool GetVolumeInformation(const Text&, std::uint32_t& serial) override {
    return inner().GetVolumeInformation(kMissingFolder, serial);  // no root of a volume
  }
  Handle FindFirstFile(const Text&, platform::FindData& data, std::uint32_t& error) override {
    return inner().FindFirstFile(Text(kMissingFolder) + "*", data, error);
  }
  Handle OpenFolder(const Text&) override { return inner().OpenFolder(kMissingFolder); }
  bool GetFileIndex(Handle, std::uint64_t& index) override {
    return inner().GetFileIndex(platform::kNoHandle, index);
  }

  bool ReadFile(Handle, void* buffer, std::uint32_t size, std::uint32_t& read) override {
    return inner().ReadFile(platform::kNoHandle, buffer, size, read);
  }
  // ---- Every name of a matched file, read-only ones, every process -------
  bool GetFullFileSize(Handle, std::uint64_t& size) override {
    return inner().GetFullFileSize(platform::kNoHandle, size);
  }
  bool SetFileAttributesThroughHandle(Handle, std::uint32_t attributes) override {
    return inner().SetFileAttributesThroughHandle(platform::kNoHandle, attributes);
  }
  bool SetFileAttributes(const Text&, std::uint32_t attributes) override {
    return inner().SetFileAttributes(kMissingPath, attributes);
  }
  bool ListFileNames(const Text&, std::vector<Text>& names) override { return inner().ListFileNames(kMissingPath, names); }

  // ==== Opening each entry through its folder's checked handle ====
  // Real calls made to fail: a handle that is none, a name that is not there.
  bool ReadFolderEntries(Handle, bool restart, std::vector<platform::FolderEntry>& entries,
                         std::uint32_t& error, bool oneEntry) override {
    return inner().ReadFolderEntries(platform::kNoHandle, restart, entries, error, oneEntry);
  }
  Handle OpenRelative(Handle folder, const platform::WideText&, platform::RelativeOpen kind,
                      std::uint32_t& error) override {
    return inner().OpenRelative(folder, u"SmartKiller Sweep fault missing", kind, error);
  }
  bool GetFileAttributeTag(Handle, std::uint32_t& attributes, std::uint32_t& tag) override {
    return inner().GetFileAttributeTag(platform::kNoHandle, attributes, tag);
  }

  // ==== 64-bit Windows: the real System32 ====
  // Outside WOW64 (the matrix's prefixes) the real call fails by itself;
  // the revert is given a value no disable handed out.
  bool RevertFileSystemRedirection(std::uintptr_t) override { return inner().RevertFileSystemRedirection(0); }

  // ==== The Event Log (/eventlog) ====
  // The registry calls fail for real on a key that is not there, or on no
  // key at all. Wine's event calls are stubs that always succeed: those keep
  // their failure values.
  long RegOpenKeyForSubkeys(platform::RootKey root, const Text&, Handle& key) override {
    return inner().RegOpenKeyForSubkeys(root, "SOFTWARE\\SmartKiller Sweep fault\\missing", key);
  }
  long RegOpenKeyToQuery(platform::RootKey root, const Text&, std::uint32_t options, Handle& key) override {
    return inner().RegOpenKeyToQuery(root, "SOFTWARE\\SmartKiller Sweep fault\\missing", options, key);
  }
  // Asked of no key at all: a missing value would read as a plain key.
  long RegQueryValueType(Handle, const Text& name, std::uint32_t& type) override {
    return inner().RegQueryValueType(platform::kNoHandle, name, type);
  }
  long RegCreateKeyEx(Handle, const Text& subkey, std::uint32_t options, Handle& key, bool& created) override {
    created = false;
    return inner().RegCreateKeyEx(platform::kNoHandle, subkey, options, key, created);
  }
  long RegSetValue(Handle, const Text& name, std::uint32_t type, const std::string& bytes) override {
    return inner().RegSetValue(platform::kNoHandle, name, type, bytes);
  }

 private:
  static constexpr const char* kMissingFolder = "C:\\SmartKiller Sweep fault\\missing\\";
  static constexpr const char* kMissingPath = "C:\\SmartKiller Sweep fault\\missing\\file.exe";
};

}  // namespace sweep_test
