// Files: opening, reading, mapping, deleting and naming them.
// The rows of calls.h's "Files", in its order.
#include "platform/win32/services_class.h"
#include "platform/requests.h"
#include "platform/system_requests.h"
#include "platform/win32/code_page.h"
#include "platform/win32/read_guard.h"

#include <vector>

namespace platform {
namespace {

DWORD HighWord(std::uint64_t value) { return static_cast<DWORD>(value >> 32); }
DWORD LowWord(std::uint64_t value) { return static_cast<DWORD>(value); }

// One call of FindFirstFileNameW or FindNextFileNameW, asked again with
// the room it says it needs (AfterFileNameCall decides), and the name it
// left (NameInBuffer reads it).
template <typename Call>
bool NextFileName(std::vector<WCHAR>& buffer, WideText& name, Call call) {
  for (bool grown = false;; grown = true) {
    DWORD length = static_cast<DWORD>(buffer.size());
    const bool succeeded = call(&length, buffer.data());
    switch (AfterFileNameCall(succeeded, succeeded ? 0 : GetLastError(), length, buffer.size(), grown)) {
      case NameStep::Take:
        return NameInBuffer(reinterpret_cast<const char16_t*>(buffer.data()), buffer.size(), name);
      case NameStep::Grow:
        buffer.assign(length + 1, L'\0');
        break;
      case NameStep::Fail:
        return false;
    }
  }
}

}  // namespace

Handle Win32Services::OpenFileForReading(const Text& name) {
  const PathOpenRequest request = ReadingOpen(version_);
  return FromWin(CreateFileA(name.c_str(), request.access, request.share, nullptr, request.creation, request.flags,
                             nullptr));
}

bool Win32Services::GetFileIdentity(Handle file, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(ToWin(file), &info)) return false;
  identity.known = true;
  identity.volumeSerial = info.dwVolumeSerialNumber;
  identity.indexHigh = info.nFileIndexHigh;
  identity.indexLow = info.nFileIndexLow;
  return true;
}

bool Win32Services::GetFileSize(Handle file, std::uint32_t& size) {
  // 0xFFFFFFFF is also a valid low half; only the last error tells them apart.
  SetLastError(NO_ERROR);
  DWORD high = 0;
  const DWORD low = ::GetFileSize(ToWin(file), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  if (high != 0) return false;
  size = low;
  return true;
}

bool Win32Services::GetFileInformationByHandle(Handle file, FileInformation& information) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!::GetFileInformationByHandle(ToWin(file), &info)) return false;
  information.attributes = info.dwFileAttributes;
  information.numberOfLinks = info.nNumberOfLinks;
  return true;
}

bool Win32Services::GetFileIndex(Handle file, std::uint64_t& index) {
  if (bound_.NtQueryInformationFile == nullptr) return false;
  IoStatusBlock status = {};
  FileInternalInformation information = {};
  if (bound_.NtQueryInformationFile(ToWin(file), &status, &information, sizeof information, kFileInternalInformation) !=
      kStatusSuccess) {
    return false;
  }
  index = static_cast<std::uint64_t>(information.indexNumber.QuadPart);
  return true;
}

std::uint32_t Win32Services::GetFileType(Handle file) { return ::GetFileType(ToWin(file)); }

bool Win32Services::ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t& read) {
  // Windows 95/98 need the count's address whenever the read is not overlapped.
  DWORD count = 0;
  const BOOL done = ::ReadFile(ToWin(file), buffer, size, &count, nullptr);
  read = count;
  return done != FALSE;
}

Handle Win32Services::CreateFileMapping(Handle file, std::uint64_t size) {
  return FromWin(CreateFileMappingA(ToWin(file), nullptr, PAGE_READONLY, HighWord(size),
                                    LowWord(size), nullptr));
}

const unsigned char* Win32Services::MapViewOfFile(Handle mapping, std::uint64_t offset, std::uint32_t length) {
  return static_cast<const unsigned char*>(
      ::MapViewOfFile(ToWin(mapping), FILE_MAP_READ, HighWord(offset), LowWord(offset), length));
}

bool Win32Services::ReadMappedBytes(const unsigned char* view, std::uint32_t size, const std::function<void()>& read) {
  return ReadGuardingView(view, size, read);
}

bool Win32Services::UnmapView(const unsigned char* view) { return UnmapViewOfFile(view) != FALSE; }

bool Win32Services::DeleteFile(const Text& path) { return DeleteFileA(path.c_str()) != FALSE; }

Handle Win32Services::OpenFileForDeletion(const Text& path) {
  const PathOpenRequest request = DeletionPathOpen();
  return FromWin(CreateFileA(path.c_str(), request.access, request.share, nullptr, request.creation, request.flags,
                             nullptr));
}

bool Win32Services::SetDeleteDisposition(Handle file) {
  if (bound_.NtSetInformationFile == nullptr) return false;
  IoStatusBlock status = {};
  FileDispositionInformation disposition = {TRUE};
  return bound_.NtSetInformationFile(ToWin(file), &status, &disposition, sizeof disposition,
                                     kFileDispositionInformation) == kStatusSuccess;
}

bool Win32Services::SetPosixDeleteDisposition(Handle file) {
  if (bound_.NtSetInformationFile == nullptr) return false;
  IoStatusBlock status = {};
  FileDispositionInformationEx disposition = {PosixDispositionFlags()};
  return bound_.NtSetInformationFile(ToWin(file), &status, &disposition, sizeof disposition,
                                     kFileDispositionInformationEx) == kStatusSuccess;
}

std::uint32_t Win32Services::GetFileAttributes(const Text& path, std::uint32_t& lastError) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) lastError = GetLastError();
  return attributes;
}

Handle Win32Services::OpenFileForAppending(const Text& path, bool create) {
  const PathOpenRequest request = AppendingOpen(version_, create);
  return FromWin(CreateFileA(path.c_str(), request.access, request.share, nullptr, request.creation, request.flags,
                             nullptr));
}

bool Win32Services::ToWideName(const Text& text, WideText& wide) {
  wide.clear();
  if (text.empty()) return true;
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

bool Win32Services::SetFilePointerToEnd(Handle file) {
  // INVALID_SET_FILE_POINTER is also a valid low half; only the last error tells them apart.
  SetLastError(NO_ERROR);
  const DWORD low = SetFilePointer(ToWin(file), 0, nullptr, FILE_END);
  return low != INVALID_SET_FILE_POINTER || ::GetLastError() == NO_ERROR;
}

std::uint32_t Win32Services::GetFinalPathNameByHandle(Handle file, char* buffer, std::uint32_t size) {
  if (bound_.GetFinalPathNameByHandleA == nullptr) return 0;
  return bound_.GetFinalPathNameByHandleA(ToWin(file), buffer, size, kVolumeNameDos);
}

std::uint32_t Win32Services::GetFullPathName(const Text& path, char* buffer, std::uint32_t size) {
  return GetFullPathNameA(path.c_str(), size, buffer, nullptr);
}

std::uint32_t Win32Services::GetLongPathName(const Text& path, char* buffer, std::uint32_t size) {
  if (bound_.GetLongPathNameA == nullptr) return 0;
  return bound_.GetLongPathNameA(path.c_str(), buffer, size);
}

std::uint32_t Win32Services::GetShortPathName(const Text& path, char* buffer, std::uint32_t size) {
  return GetShortPathNameA(path.c_str(), buffer, size);
}

bool Win32Services::GetFullFileSize(Handle file, std::uint64_t& size) {
  // 0xFFFFFFFF is also a valid low half; only the last error tells them apart.
  SetLastError(NO_ERROR);
  DWORD high = 0;
  const DWORD low = ::GetFileSize(ToWin(file), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
  size = (static_cast<std::uint64_t>(high) << 32) | low;
  return true;
}

bool Win32Services::SetFileAttributesThroughHandle(Handle file, std::uint32_t attributes) {
  if (bound_.NtSetInformationFile == nullptr) return false;
  IoStatusBlock status = {};
  FileBasicInformation basic = {};
  basic.fileAttributes = SettableAttributes(attributes);
  return bound_.NtSetInformationFile(ToWin(file), &status, &basic, sizeof basic, kFileBasicInformation) ==
         kStatusSuccess;
}

bool Win32Services::SetFileAttributes(const Text& path, std::uint32_t attributes) {
  return SetFileAttributesA(path.c_str(), SettableAttributes(attributes)) != FALSE;
}

bool Win32Services::ListFileNames(const Text& path, std::vector<Text>& names) {
  const auto findFirst = bound_.FindFirstFileNameW;
  const auto findNext = bound_.FindNextFileNameW;
  std::vector<WCHAR> wide;
  if (findFirst == nullptr || findNext == nullptr || !WidenUnchanged(path, wide)) return false;
  std::vector<WCHAR> link(MAX_PATH + 1, L'\0');
  HANDLE find = INVALID_HANDLE_VALUE;
  WideText listed;
  const bool first = NextFileName(link, listed, [&](DWORD* length, WCHAR* into) {
    find = findFirst(wide.data(), 0, length, into);
    return find != INVALID_HANDLE_VALUE;
  });
  if (!first) {
    if (find != INVALID_HANDLE_VALUE) ::FindClose(find);
    return false;
  }
  names.clear();
  bool unchanged = true;
  for (bool more = true; more && unchanged; more = NextFileName(link, listed, [&](DWORD* length, WCHAR* into) {
                                              return findNext(find, length, into) != FALSE;
                                            })) {
    std::vector<wchar_t> ended(listed.begin(), listed.end());
    ended.push_back(L'\0');
    Text name;
    unchanged = NarrowUnchanged(ended.data(), name);
    names.push_back(name);
  }
  const bool complete = unchanged && NamesComplete(GetLastError());
  ::FindClose(find);
  return complete;
}

bool Win32Services::GetVolumePathName(const Text& path, Text& mountPath) {
  const auto volumePathName = bound_.GetVolumePathNameW;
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

}  // namespace platform
