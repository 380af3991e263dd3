// The fake's files and folders: opening, reading, identities, attributes,
// deletion, relative opens, mappings and views, listings and the names of a
// file, as the file system (fake_file_system.h) holds them (fake_files.h).
#include "fake/fake_files.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/ascii_text.h"
#include "platform/listing_buffer.h"
#include "platform/requests.h"
#include "platform/system_requests.h"

namespace platform {

namespace {

constexpr std::uint32_t kAttributeArchive = 0x20;   // FILE_ATTRIBUTE_ARCHIVE

// A handle open here whose sharing leaves out delete: Windows then refuses
// any other open that asks for DELETE.
bool RefusesDelete(const FakeFiles::Held& held) {
  return held.kind == FakeFiles::Kind::File && (held.share & kShareDelete) == 0;
}

// What an access mask asks of a file's data, as sharing counts it: reading
// (FILE_READ_DATA, FILE_EXECUTE, a folder's FILE_LIST_DIRECTORY), writing
// (FILE_WRITE_DATA, FILE_APPEND_DATA) and DELETE; the generic rights as
// they map for files. Attributes and SYNCHRONIZE count for nothing.
constexpr std::uint32_t kReadData = 0x0001 | 0x0020;
constexpr std::uint32_t kWriteData = 0x0002 | 0x0004;
bool ReadsData(std::uint32_t access) { return (access & (kReadData | kAccessGenericRead)) != 0; }
bool WritesData(std::uint32_t access) { return (access & (kWriteData | kAccessGenericWrite)) != 0; }
bool Deletes(std::uint32_t access) { return (access & kAccessDelete) != 0; }

// Whether a handle with access and share held, and a new one with
// newAccess and newShare, may both be open.
bool Compatible(std::uint32_t access, std::uint32_t share, std::uint32_t newAccess, std::uint32_t newShare) {
  const auto shares = [](std::uint32_t sharing, std::uint32_t wanted) {
    return (!ReadsData(wanted) || (sharing & kShareRead) != 0) &&
           (!WritesData(wanted) || (sharing & kShareWrite) != 0) && (!Deletes(wanted) || (sharing & kShareDelete) != 0);
  };
  return shares(share, newAccess) && shares(newShare, access);
}

}  // namespace

bool FakeFiles::SharingLetsIn(std::uint32_t fileId, const FakeFile* file, std::uint32_t access,
                                std::uint32_t share) const {
  if (file != nullptr) {
    // Another program's handles, as the tests set them.
    if (file->lockedByOther && !Compatible(kAccessGenericWrite, 0, access, share)) return false;
    if (file->heldWithoutDeleteSharing &&
        !Compatible(kAccessGenericWrite, kShareRead | kShareWrite, access, share)) {
      return false;
    }
    if (file->heldWithDeleteAccess &&
        !Compatible(kAccessDelete, kShareRead | kShareWrite | kShareDelete, access, share)) {
      return false;
    }
  }
  for (const auto& held : live()) {
    if (held.second.kind == Kind::File && held.second.fileId == fileId &&
        !Compatible(held.second.access, held.second.share, access, share)) {
      return false;
    }
  }
  return true;
}

bool FakeFiles::Release(Handle handle, Kind kind, const char* what) {
  Held released;
  if (!GiveUp(handle, kind, what, released)) return false;
  if (kind == Kind::File || kind == Kind::Mapping || kind == Kind::View) DeleteIfUnheld(released.fileId);
  return true;
}

// A delete disposition takes the file when the last handle to it is
// closed, ours or another program's (one with DELETE access may take the
// mark back meanwhile). The name it was set through goes; the file lives
// on under its other names (hard links).
void FakeFiles::DeleteIfUnheld(std::uint32_t fileId) {
  const bool held = HeldHere(fileId, [](const Held&) { return true; });
  if (!held) unlinked_.erase(fileId);
  auto pending = deletePending_.find(fileId);
  if (pending == deletePending_.end() || held) return;
  FakeFile* target = FileById(fileId);
  if (target != nullptr && target->heldWithDeleteAccess) return;
  const Text name = pending->second;
  deletePending_.erase(pending);
  if (target == nullptr) return;
  target->deletePending = false;
  const FakeFile* named = system_->fs.FileAtKey(name);
  if (named != nullptr && named->id == fileId) system_->fs.EraseFileAt(name);
}

FakeFile* FakeFiles::FileById(std::uint32_t id, Text* key) {
  if (FakeFile* named = system_->fs.FileById(id, key)) return named;
  // A file whose last name a POSIX disposition took: its handles still reach it.
  auto unlinked = unlinked_.find(id);
  return unlinked == unlinked_.end() ? nullptr : &unlinked->second;
}

bool FakeFiles::TakeBackDeletion(const Text& path) {
  FakeFile* file = FindFile(path);
  if (file == nullptr || !file->heldWithDeleteAccess || !file->deletePending) return false;
  deletePending_.erase(file->id);
  file->deletePending = false;
  return true;
}

void FakeFiles::OtherProgramLetGo(const Text& path) {
  FakeFile* file = FindFile(path);
  if (file == nullptr) return;
  file->heldWithDeleteAccess = false;
  file->heldWithoutDeleteSharing = false;
  file->lockedByOther = false;
  DeleteIfUnheld(file->id);
}

bool FakeFiles::HeldHere(std::uint32_t fileId, bool (*which)(const Held&)) const {
  for (const auto& held : live()) {
    if (held.second.kind != Kind::Key && held.second.kind != Kind::Process &&
        held.second.kind != Kind::Snapshot && held.second.kind != Kind::ProcessThread &&
        held.second.fileId == fileId && which(held.second)) {
      return true;
    }
  }
  return false;
}

FakeFile* FakeFiles::Reach(const Text& name, FakeFileSystem::Reached& reached) {
  if (!system_->fs.Reach(name, reached) || reached.folder) return nullptr;
  return system_->fs.FileAtKey(reached.key);
}

Handle FakeFiles::OpenFileForReading(const Text& name) {
  FakeFileSystem::Reached reached;
  FakeFile* file = Reach(name, reached);
  if (file == nullptr || file->deletePending) return kInvalidHandle;
  // 95/98/ME share no delete access, so a holder with it keeps them out.
  const PathOpenRequest request = ReadingOpen(system_->version);
  if (!SharingLetsIn(reached.id, file, request.access, request.share)) {
    *lastError_ = kErrorSharingViolation;
    return kInvalidHandle;
  }
  Held held{Kind::File};
  held.fileId = reached.id;
  held.volumeSerial = reached.serial;
  held.name = reached.key;
  held.access = request.access;
  held.share = request.share;
  return Obtain(std::move(held));
}

bool FakeFiles::GetFileIdentity(Handle file, FileIdentity& identity) {
  Held* opened = Lookup(file, Kind::File);
  if (opened == nullptr) return false;
  identity.known = true;
  identity.volumeSerial = opened->volumeSerial;
  identity.indexHigh = 0;
  identity.indexLow = opened->fileId;
  return true;
}

bool FakeFiles::GetFileSize(Handle file, std::uint32_t& size) {
  Held* opened = Lookup(file, Kind::File);
  FakeFile* target = opened == nullptr ? nullptr : FileById(opened->fileId);
  if (target == nullptr) return false;
  size = static_cast<std::uint32_t>(target->contents.size());
  return true;
}

bool FakeFiles::ReadMappedBytes(const unsigned char* view, std::uint32_t size,
                                   const std::function<void()>& read) {
  Detail(std::to_string(size));
  auto it = views_.find(view);
  const Held* held = it == views_.end() ? nullptr : Lookup(it->second, Kind::View);
  if (held == nullptr || size > held->bytes->size()) {
    HandleError("ReadMappedBytes of bytes outside a view held");
    return false;
  }
  const std::uint32_t fileId = held->fileId;
  // The fault strikes after the bytes were fed, so a caller that keeps
  // what it was fed is caught.
  {
    Unlocked others(*this);  // other threads' calls go on while this one reads
    read();
  }
  const FakeFile* file = FileById(fileId);
  return file == nullptr || !file->readFault;
}

bool FakeFiles::UnmapView(const unsigned char* view) {
  auto it = views_.find(view);
  if (it == views_.end()) {
    HandleError("UnmapView of a view not held");
    return false;
  }
  Handle handle = it->second;
  views_.erase(it);
  return Release(handle, Kind::View, "UnmapView");
}

bool FakeFiles::DeleteFile(const Text& path) {
  FakeFileSystem::Reached reached;
  FakeFile* file = Reach(path, reached);
  if (file == nullptr || file->readOnly || file->lockedByOther ||
      file->heldWithoutDeleteSharing || ImageInUse(reached.id)) {
    return false;
  }
  for (const auto& held : live()) {
    if (held.second.kind != Kind::Key && held.second.fileId == file->id) {
      return false;  // still open or mapped here
    }
  }
  system_->fs.EraseFileAt(reached.key);
  return true;
}

Handle FakeFiles::OpenFileForDeletion(const Text& path) {
  if (system_->version.platformId != kPlatformWin32Nt) return kInvalidHandle;  // no DELETE access on 9x
  FakeFileSystem::Reached reached;
  FakeFile* file = Reach(path, reached);
  const PathOpenRequest request = DeletionPathOpen();
  if (file != nullptr && !SharingLetsIn(reached.id, file, request.access, request.share)) {
    *lastError_ = kErrorSharingViolation;
    return kInvalidHandle;
  }
  if (file == nullptr || file->lockedByOther || file->heldWithoutDeleteSharing ||
      file->deletePending || HeldHere(reached.id, RefusesDelete)) {
    return kInvalidHandle;
  }
  Held held{Kind::File};
  held.fileId = reached.id;
  held.volumeSerial = reached.serial;
  held.access = request.access;
  held.share = request.share;
  held.name = reached.key;
  return Obtain(std::move(held));
}

FakeFile* FakeFiles::DeletableThrough(Handle file, Text& key) {
  Held* opened = Lookup(file, Kind::File);
  FakeFile* target = opened == nullptr ? nullptr : FileById(opened->fileId);
  // A disposition needs DELETE access.
  if (target == nullptr || (opened->access & kAccessDelete) == 0 || target->readOnly ||
      ImageInUse(opened->fileId)) {
    return nullptr;
  }
  // The name it was opened by, while it still names this file.
  const FakeFile* named = system_->fs.FileAtKey(opened->name);
  if (named == nullptr || named->id != opened->fileId) return nullptr;
  key = opened->name;
  return target;
}

bool FakeFiles::SetDeleteDisposition(Handle file) {
  Text key;
  FakeFile* target = DeletableThrough(file, key);
  if (target == nullptr) return false;
  MarkDeletePending(*target, key);
  return true;
}

// From the moment the disposition is set, every open of the file (and a
// query of its attributes by path) is refused with STATUS_DELETE_PENDING.
void FakeFiles::MarkDeletePending(FakeFile& file, const Text& key) {
  deletePending_[file.id] = key;
  file.deletePending = true;
}

bool FakeFiles::SetPosixDeleteDisposition(Handle file) {
  Text key;
  const std::uint32_t flags = PosixDispositionFlags();
  FakeFile* target = system_->posixDeleteSupported && (flags & kDispositionFlagDelete) != 0 ? DeletableThrough(file, key)
                                                                                  : nullptr;
  if (target == nullptr) return false;
  if ((flags & kDispositionFlagPosix) == 0) {  // a plain disposition: the name stays while it is held
    MarkDeletePending(*target, key);
    return true;
  }
  // The name goes at once; open handles, ours and a holder's that shares
  // delete, keep what they reach.
  if (target->numberOfLinks == 1) unlinked_[target->id] = *target;
  system_->fs.EraseFileAt(key);
  return true;
}

std::uint32_t FakeFiles::GetFileAttributes(const Text& path, std::uint32_t& lastError) {
  FakeFileSystem::Reached reached;
  const FakeFile* file = Reach(path, reached);
  // A folder answers for its path as a file does.
  if (file == nullptr && system_->fs.Reach(path, reached) && reached.folder) return kAttributeDirectory;
  if (file == nullptr) {
    lastError = kErrorFileNotFound;
    return kInvalidFileAttributes;
  }
  if (file->deletePending) {
    lastError = kErrorAccessDenied;  // STATUS_DELETE_PENDING, as Win32 reports it
    return kInvalidFileAttributes;
  }
  return (file->archive ? kAttributeArchive : 0) | (file->attributes & (kAttributeHidden | kAttributeSystem)) |
         (file->readOnly ? kAttributeReadOnly : 0);
}

bool FakeFiles::WriteToFile(Handle file, const char* bytes, std::uint32_t size,
                               std::uint32_t& written) {
  Held* opened = Lookup(file, Kind::File);
  FakeFile* target = opened == nullptr ? nullptr : FileById(opened->fileId);
  if (target == nullptr || !opened->writable) {
    *lastError_ = kErrorAccessDenied;
    return false;
  }
  const std::size_t taken = std::min<std::size_t>(size, target->room);
  if (taken == 0 && size != 0) {
    *lastError_ = kErrorDiskFull;
    return false;
  }
  std::string& contents = target->contents;
  if (contents.size() < opened->position) contents.resize(opened->position);
  contents.replace(opened->position, std::min(taken, contents.size() - opened->position),
                   bytes, taken);
  opened->position += taken;
  target->room -= taken;
  written = static_cast<std::uint32_t>(taken);
  return true;
}

Handle FakeFiles::OpenFileForAppending(const Text& path, bool create) {
  Detail(path + (create ? " create" : " existing"));
  const Text key = Resolve(path);
  if (system_->fs.FindFolder(key) != nullptr) {
    *lastError_ = kErrorAccessDenied;
    return kInvalidHandle;
  }
  FakeFile* existing = system_->fs.FindFile(key);
  if (create) {
    if (existing != nullptr) {
      *lastError_ = kErrorFileExists;
      return kInvalidHandle;
    }
    existing = &AddFile(key, "");
  } else if (existing == nullptr) {
    *lastError_ = kErrorFileNotFound;
    return kInvalidHandle;
  }
  const PathOpenRequest request = AppendingOpen(system_->version, create);
  // Writing a read-only file is refused.
  if (existing->readOnly && WritesData(request.access)) {
    *lastError_ = kErrorAccessDenied;
    return kInvalidHandle;
  }
  if (!SharingLetsIn(existing->id, existing, request.access, request.share)) {
    *lastError_ = kErrorSharingViolation;
    return kInvalidHandle;
  }
  FakeFile* reached = existing;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a reparse point as itself; a link
  // that is none, or one opened without the flag, is followed.
  const bool asItself =
      (request.flags & kFlagOpenReparsePoint) != 0 && (reached->attributes & kAttributeReparsePoint) != 0;
  if (!asItself && !reached->linkTo.empty()) {
    reached = FindFile(reached->linkTo);
    if (reached == nullptr) {
      *lastError_ = kErrorFileNotFound;
      return kInvalidHandle;
    }
  }
  Held held{Kind::File};
  held.fileId = reached->id;
  held.access = request.access;
  held.share = request.share;
  held.writable = WritesData(request.access);
  return Obtain(std::move(held));
}

std::uint32_t FakeFiles::GetFileType(Handle file) {
  return Lookup(file, Kind::File) != nullptr ? kFileTypeDisk : kFileTypeUnknown;
}

bool FakeFiles::GetFileInformationByHandle(Handle file, FileInformation& information) {
  Held* opened = Lookup(file, Kind::File);
  const FakeFile* target = opened == nullptr ? nullptr : FileById(opened->fileId);
  if (target == nullptr) {
    *lastError_ = 6;  // ERROR_INVALID_HANDLE
    return false;
  }
  information.attributes = target->archive ? kAttributeArchive : 0;
  information.attributes |= target->attributes & (kAttributeReparsePoint | kAttributeHidden | kAttributeSystem);
  if (target->readOnly) information.attributes |= 0x1;
  information.numberOfLinks = target->numberOfLinks;
  return true;
}

namespace {

// Copies a path as the path calls do: its length when it fits, else the size it needs.
std::uint32_t CopyPath(const Text& path, char* buffer, std::uint32_t size) {
  if (path.size() + 1 > size) return static_cast<std::uint32_t>(path.size() + 1);
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<std::uint32_t>(path.size());
}

}  // namespace

std::uint32_t FakeFiles::GetFinalPathNameByHandle(Handle file, char* buffer,
                                                     std::uint32_t size) {
  if (!system_->finalPathPresent || system_->version.platformId != kPlatformWin32Nt) return 0;
  Held* opened = Lookup(file, Kind::File);
  if (opened == nullptr) return 0;
  // The name it was opened by, while that name still is this file's.
  Text key = opened->name;
  const FakeFile* named = key.empty() ? nullptr : system_->fs.FileAtKey(key);
  if ((named == nullptr || named->id != opened->fileId) && FileById(opened->fileId, &key) == nullptr) return 0;
  const Text path = system_->fs.FinalPathOf(key);
  if (path.empty()) return 0;
  return CopyPath("\\\\?\\" + path, buffer, size);
}

std::uint32_t FakeFiles::GetFullPathName(const Text& path, char* buffer, std::uint32_t size) {
  return CopyPath(system_->fs.FullPathName(path), buffer, size);
}

std::uint32_t FakeFiles::GetShortPathName(const Text& path, char* buffer, std::uint32_t size) {
  FakeFile* file = FindFile(path);
  if (file == nullptr || path.size() < 3 || path[1] != ':' || path[2] != '\\') {
    *lastError_ = kErrorFileNotFound;
    return 0;
  }
  // Each folder on the way, then the file, by its 8.3 name where it has one.
  Text shortPath = path.substr(0, 2);
  for (std::size_t from = 3; from <= path.size();) {
    std::size_t end = path.find('\\', from);
    const bool last = end == Text::npos;
    if (last) end = path.size();
    const Text part = path.substr(from, end - from);
    const FakeFolder* folder = last ? nullptr : system_->fs.FindFolder(path.substr(0, end));
    const Text shortName = last ? file->shortName : folder != nullptr ? folder->shortName : Text();
    shortPath += "\\" + (shortName.empty() ? part : shortName);
    from = end + 1;
  }
  return CopyPath(shortPath, buffer, size);
}

std::uint32_t FakeFiles::GetLongPathName(const Text& path, char* buffer, std::uint32_t size) {
  // "\\?\C:\..." is looked up as written, and answered in that form.
  const bool literal = path.compare(0, 4, "\\\\?\\") == 0;
  if (literal ? system_->fs.FileAtKey(system_->fs.KeyOf(AsciiUpper(path.substr(4)))) == nullptr : !HasFile(path)) {
    *lastError_ = kErrorFileNotFound;
    return 0;
  }
  return CopyPath(path, buffer, size);
}

bool FakeFiles::SetFilePointerToEnd(Handle file) {
  Held* opened = Lookup(file, Kind::File);
  const FakeFile* target = opened == nullptr ? nullptr : FileById(opened->fileId);
  if (target == nullptr) {
    *lastError_ = 6;  // ERROR_INVALID_HANDLE
    return false;
  }
  opened->position = target->contents.size();
  return true;
}

std::uint32_t FakeFiles::GetLogicalDriveStrings(std::uint32_t size, char* buffer) {
  Detail(std::to_string(size));
  const Text strings = system_->fs.DriveStrings();
  // The list ends with a second NUL; the count leaves that one out.
  if (strings.size() + 1 > size) return static_cast<std::uint32_t>(strings.size() + 1);
  std::memcpy(buffer, strings.data(), strings.size());
  buffer[strings.size()] = '\0';
  return static_cast<std::uint32_t>(strings.size());
}

std::uint32_t FakeFiles::GetDriveType(const Text& root) {
  const FakeDrive* drive = system_->fs.Drive(root);
  return drive == nullptr ? 1 : drive->type;  // DRIVE_NO_ROOT_DIR
}

bool FakeFiles::GetVolumeInformation(const Text& root, std::uint32_t& serial) {
  const FakeDrive* drive = system_->fs.Drive(root);
  if (drive == nullptr || !drive->volumeReadable) return false;
  serial = drive->serial;
  return true;
}

Handle FakeFiles::FindFirstFile(const Text& pattern, FindData& data, std::uint32_t& error) {
  Held held{Kind::Find};
  if (!system_->fs.List(pattern, held.entries, error)) return kInvalidHandle;
  data = held.entries[0];
  held.next = 1;
  return Obtain(std::move(held));
}

bool FakeFiles::FindNextFile(Handle find, FindData& data, std::uint32_t& error) {
  Held* listing = Lookup(find, Kind::Find);
  if (listing == nullptr) {
    error = 6;  // ERROR_INVALID_HANDLE
    return false;
  }
  if (listing->next >= listing->entries.size()) {
    error = kErrorNoMoreFiles;
    return false;
  }
  data = listing->entries[listing->next++];
  return true;
}

bool FakeFiles::FindClose(Handle find) {
  return Release(find, Kind::Find, "FindClose");
}

Handle FakeFiles::OpenFolder(const Text& path) {
  // 95/98/ME cannot open a folder.
  if (system_->version.platformId != kPlatformWin32Nt) return kInvalidHandle;
  FakeFileSystem::Reached reached;
  if (!system_->fs.Reach(path, reached) || !reached.folder) {
    *lastError_ = kErrorPathNotFound;
    return kInvalidHandle;
  }
  const PathOpenRequest request = FolderOpen();
  // CreateFileA opens a folder only for backup semantics.
  if ((request.flags & kFlagBackupSemantics) == 0) {
    *lastError_ = kErrorAccessDenied;
    return kInvalidHandle;
  }
  if (!SharingLetsIn(reached.id, nullptr, request.access, request.share)) {
    *lastError_ = kErrorSharingViolation;
    return kInvalidHandle;
  }
  Held held{Kind::File};
  held.fileId = reached.id;
  held.volumeSerial = reached.serial;
  held.file = reached.key;
  held.access = request.access;
  held.share = request.share;
  return Obtain(std::move(held));
}

bool FakeFiles::ReadFolderEntries(Handle folder, bool restart, std::vector<FolderEntry>& entries,
                                    std::uint32_t& error, bool oneEntry) {
  entries.clear();
  Detail(Text(restart ? "restart" : "") + (oneEntry ? (restart ? " one" : "one") : ""));
  Held* opened = Lookup(folder, Kind::File);
  if (system_->version.platformId != kPlatformWin32Nt || opened == nullptr || opened->file.empty()) {
    error = 6;  // ERROR_INVALID_HANDLE
    return false;
  }
  // A class the version does not know is refused before anything is read
  // (NT 4.0, 2000: STATUS_INVALID_INFO_CLASS); the request is the real
  // services' own.
  ListingClass listingClass = ListingClass::WithFileIds;
  const std::int32_t status = QueryListing(
      system_->version,
      [&](ListingClass asked) {
        return asked == ListingClass::WithFileIds && !HasFileIdListing(system_->version) ? kStatusInvalidInfoClass : 0;
      },
      listingClass);
  if (status != 0) {
    error = 87;  // ERROR_INVALID_PARAMETER, as RtlNtStatusToDosError reads it
    return false;
  }
  if (restart) {
    if (!system_->fs.ListEntriesAt(opened->file, opened->namedEntries, error)) return false;
    opened->next = 0;
  }
  if (opened->next >= opened->namedEntries.size()) {
    error = kErrorNoMoreFiles;
    return false;
  }
  // A few at a time, as a buffer that fills up gives them.
  const std::size_t count =
      std::min(oneEntry ? std::size_t{1} : system_->folderEntriesPerRead, opened->namedEntries.size() - opened->next);
  const auto first = opened->namedEntries.begin() + static_cast<std::ptrdiff_t>(opened->next);
  entries.assign(first, first + static_cast<std::ptrdiff_t>(count));
  opened->next += count;
  if (listingClass == ListingClass::WithoutFileIds) {
    for (FolderEntry& entry : entries) {
      entry.hasFileId = false;
      entry.fileId = 0;
    }
  }
  return true;
}

Handle FakeFiles::OpenRelative(Handle folder, const WideText& name, RelativeOpen kind, std::uint32_t& error) {
  Held* parent = Lookup(folder, Kind::File);
  error = 6;  // ERROR_INVALID_HANDLE
  if (system_->version.platformId != kPlatformWin32Nt || parent == nullptr || parent->file.empty()) return kInvalidHandle;
  Text within;
  WideText last;
  if (!system_->fs.FolderOnTheWay(parent->file, name, within, last, error)) return kInvalidHandle;
  // Under WOW64, a name that leads into System32 while the redirection is on.
  if (system_->fs.RedirectChild(parent->file, within, last) && within.empty()) {
    error = kErrorPathNotFound;
    return kInvalidHandle;
  }
  if (kind == RelativeOpen::AppendToExisting || kind == RelativeOpen::CreateToAppend) {
    return OpenRelativeToAppend(within, last, kind == RelativeOpen::CreateToAppend, error);
  }
  FakeFileSystem::Reached reached;
  error = kErrorFileNotFound;
  const OpenRequest request = RelativeOpenRequest(kind, system_->version);
  const bool asLink = (request.options & kOptionOpenReparsePoint) != 0;
  if (!system_->fs.ReachChild(within, last, asLink, reached)) return kInvalidHandle;
  error = kErrorAccessDenied;  // STATUS_FILE_IS_A_DIRECTORY, STATUS_NOT_A_DIRECTORY
  if (reached.folder != (kind == RelativeOpen::Folder)) return kInvalidHandle;
  Held held{Kind::File};
  held.fileId = reached.id;
  held.volumeSerial = reached.serial;
  held.name = reached.key;
  held.access = request.access;
  held.share = request.share;
  if (reached.folder) {
    if (!SharingLetsIn(reached.id, nullptr, request.access, request.share)) {
      error = kErrorSharingViolation;
      return kInvalidHandle;
    }
    held.file = reached.key;
    return Obtain(std::move(held));
  }
  const FakeFile* file = system_->fs.FileAtKey(reached.key);
  held.reparseStub = asLink && kind == RelativeOpen::FileForReading && file != nullptr &&
                     (file->attributes & kAttributeReparsePoint) != 0 && file->linkTo.empty();
  // STATUS_DELETE_PENDING, a sharing violation: both read as access denied.
  if (file == nullptr || file->deletePending) return kInvalidHandle;
  if (file->lockedByOther) {
    error = kErrorSharingViolation;
    return kInvalidHandle;
  }
  if ((request.access & kAccessDelete) != 0 && (file->heldWithoutDeleteSharing || HeldHere(reached.id, RefusesDelete))) {
    error = kErrorSharingViolation;
    return kInvalidHandle;
  }
  if (!SharingLetsIn(reached.id, file, request.access, request.share)) {
    error = kErrorSharingViolation;
    return kInvalidHandle;
  }
  return Obtain(std::move(held));
}

// As OpenFileForAppending, by the name in that folder.
Handle FakeFiles::OpenRelativeToAppend(const Text& folderKey, const WideText& name, bool create,
                                         std::uint32_t& error) {
  FakeFileSystem::Reached reached;
  const OpenRequest request =
      RelativeOpenRequest(create ? RelativeOpen::CreateToAppend : RelativeOpen::AppendToExisting, system_->version);
  const bool exists = system_->fs.ReachChild(folderKey, name, (request.options & kOptionOpenReparsePoint) != 0, reached);
  if (exists && reached.folder) {
    error = kErrorAccessDenied;
    return kInvalidHandle;
  }
  if (exists == create) {
    error = create ? kErrorFileExists : kErrorFileNotFound;
    return kInvalidHandle;
  }
  if (create) {
    system_->fs.AddFileIn(folderKey, FakeNarrowText(name), "");
    system_->fs.ReachChild(folderKey, name, true, reached);
  }
  FakeFile* file = system_->fs.FileAtKey(reached.key);
  if (file == nullptr || (file->readOnly && WritesData(request.access))) {
    error = kErrorAccessDenied;
    return kInvalidHandle;
  }
  if (!SharingLetsIn(reached.id, file, request.access, request.share)) {
    error = kErrorSharingViolation;
    return kInvalidHandle;
  }
  Held held{Kind::File};
  held.fileId = reached.id;
  held.volumeSerial = reached.serial;
  held.access = request.access;
  held.share = request.share;
  held.writable = WritesData(request.access);
  return Obtain(std::move(held));
}

bool FakeFiles::GetFileAttributeTag(Handle file, std::uint32_t& attributes, std::uint32_t& tag) {
  if (!KnowsReparsePoints(system_->version)) return false;
  Held* opened = Lookup(file, Kind::File);
  if (opened == nullptr) return false;
  Text key = opened->file;
  if (key.empty() && FileById(opened->fileId, &key) == nullptr) return false;
  return system_->fs.AttributesAt(key, attributes, tag);
}

bool FakeFiles::GetFileIndex(Handle file, std::uint64_t& index) {
  if (system_->version.platformId != kPlatformWin32Nt) return false;
  Held* opened = Lookup(file, Kind::File);
  if (opened == nullptr) return false;
  index = opened->fileId;
  return true;
}

bool FakeFiles::ReadFile(Handle file, void* buffer, std::uint32_t size, std::uint32_t& read) {
  read = 0;
  Detail(std::to_string(size));
  Held* opened = Lookup(file, Kind::File);
  FakeFile* target = opened == nullptr ? nullptr : FileById(opened->fileId);
  // A handle without read access reads nothing, as Windows refuses it.
  if (target == nullptr || (opened->access & kAccessDelete) != 0 || !ReadsData(opened->access)) return false;
  if (target->readFault) return false;
  if (opened->reparseStub) return true;  // read stays 0
  const std::string& contents = target->contents;
  if (opened->position < contents.size()) {
    read = static_cast<std::uint32_t>(std::min<std::size_t>(size, contents.size() - opened->position));
    std::memcpy(buffer, contents.data() + opened->position, read);
    opened->position += read;
  }
  return true;
}

Handle FakeFiles::CreateFileMapping(Handle file, std::uint64_t size) {
  Detail(std::to_string(size));
  Held* opened = Lookup(file, Kind::File);
  FakeFile* target = opened == nullptr ? nullptr : FileById(opened->fileId);
  if (target == nullptr) return kNoHandle;
  const std::string& contents = target->contents;
  if (size > contents.size() || contents.empty()) return kNoHandle;
  Held held{Kind::Mapping};
  held.fileId = opened->fileId;
  held.bytes = std::make_shared<std::string>(
      contents.substr(0, size == 0 ? contents.size() : static_cast<std::size_t>(size)));
  return Obtain(std::move(held));
}

const unsigned char* FakeFiles::MapViewOfFile(Handle mapping, std::uint64_t offset,
                                                 std::uint32_t length) {
  Detail(std::to_string(offset) + " " + std::to_string(length));
  Held* mapped = Lookup(mapping, Kind::Mapping);
  if (mapped == nullptr) return nullptr;
  const std::string& bytes = *mapped->bytes;
  // Windows refuses both; a caller that asks for them has a fault of its own.
  if (system_->systemInfo.allocationGranularity == 0 || offset % system_->systemInfo.allocationGranularity != 0) {
    HandleError("MapViewOfFile at an offset off the allocation granularity");
    return nullptr;
  }
  if (offset > bytes.size() || (length == 0 ? offset == bytes.size() : length > bytes.size() - offset)) {
    HandleError("MapViewOfFile past the end of its mapping");
    return nullptr;
  }
  Held held{Kind::View};
  held.fileId = mapped->fileId;
  // A copy of just the view's bytes: a read past it is caught by the sanitizers.
  held.bytes = std::make_shared<std::string>(
      bytes.substr(static_cast<std::size_t>(offset), length == 0 ? std::string::npos : length));
  auto view = reinterpret_cast<const unsigned char*>(held.bytes->data());
  views_[view] = Obtain(std::move(held));
  return view;
}

// ---- Every name of a matched file, read-only ones ---------------------------

bool FakeFiles::GetFullFileSize(Handle file, std::uint64_t& size) {
  Held* opened = Lookup(file, Kind::File);
  FakeFile* target = opened == nullptr ? nullptr : FileById(opened->fileId);
  if (target == nullptr) return false;
  size = target->FullSize();
  return true;
}

bool FakeFiles::SetAttributesOf(FakeFile& file, std::uint32_t attributes) {
  if (file.attributesLocked) return false;
  // What the real services write; 0 would change nothing.
  attributes = SettableAttributes(attributes);
  if (attributes == 0) return true;
  file.readOnly = (attributes & kAttributeReadOnly) != 0;
  file.archive = (attributes & kAttributeArchive) != 0;
  const std::uint32_t settable = kAttributeHidden | kAttributeSystem;
  file.attributes = (file.attributes & ~settable) | (attributes & settable);
  return true;
}

bool FakeFiles::SetFileAttributesThroughHandle(Handle file, std::uint32_t attributes) {
  Detail(std::to_string(attributes));
  if (system_->version.platformId != kPlatformWin32Nt) return false;
  Held* opened = Lookup(file, Kind::File);
  // FileBasicInformation needs FILE_WRITE_ATTRIBUTES (Windows; Wine does not check).
  FakeFile* target =
      opened == nullptr || (opened->access & kAccessWriteAttributes) == 0 ? nullptr : FileById(opened->fileId);
  return target != nullptr && SetAttributesOf(*target, attributes);
}

bool FakeFiles::SetFileAttributes(const Text& path, std::uint32_t attributes) {
  Detail(path + " " + std::to_string(attributes));
  FakeFileSystem::Reached reached;
  FakeFile* file = Reach(path, reached);
  return file != nullptr && !file->lockedByOther && SetAttributesOf(*file, attributes);
}

bool FakeFiles::ListFileNames(const Text& path, std::vector<Text>& names) {
  FakeFileSystem::Reached reached;
  if (!system_->fileNamesListable || system_->version.platformId != kPlatformWin32Nt || Reach(path, reached) == nullptr) {
    return false;
  }
  // As FindFirstFileNameW names them: each from its volume's root, in the
  // case the names were given.
  names.clear();
  for (const Text& key : system_->fs.NamesOf(reached.id)) names.push_back(system_->fs.ListedPathAt(key).substr(2));
  return true;
}

bool FakeFiles::GetVolumePathName(const Text& path, Text& mountPath) {
  const Text mount = system_->fs.VolumePathOf(path);
  if (system_->version.platformId != kPlatformWin32Nt || system_->version.majorVersion < 5 || mount.empty()) {
    *lastError_ = kErrorFileNotFound;
    return false;
  }
  mountPath = mount;
  return true;
}

// In the fake's code page (FakeWidenedText).
bool FakeFiles::ToWideName(const Text& text, WideText& wide) {
  wide = FakeWidenedText(text);
  return true;
}

}  // namespace platform
