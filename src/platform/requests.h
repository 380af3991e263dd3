// What the real services ask Windows for when they open, mark and clear a
// file for deletion: the access, sharing, options, attributes and flags,
// chosen here (host code, seen by the native tests) and only passed on by
// the real bodies. The fake takes the same values and keeps Windows' rules
// on them, so a wrong request changes an outcome natively.
#pragma once

#include <cstdint>

#include "platform/services.h"

namespace platform {

constexpr std::uint32_t kAccessDelete = 0x00010000;              // DELETE
constexpr std::uint32_t kAccessSynchronize = 0x00100000;         // SYNCHRONIZE
constexpr std::uint32_t kAccessGenericRead = 0x80000000;         // GENERIC_READ
constexpr std::uint32_t kAccessGenericWrite = 0x40000000;        // GENERIC_WRITE
constexpr std::uint32_t kAccessListDirectory = 0x0001;           // FILE_LIST_DIRECTORY
constexpr std::uint32_t kAccessReadAttributes = 0x0080;          // FILE_READ_ATTRIBUTES
constexpr std::uint32_t kAccessWriteAttributes = 0x0100;         // FILE_WRITE_ATTRIBUTES
constexpr std::uint32_t kShareRead = 0x1;                        // FILE_SHARE_READ
constexpr std::uint32_t kShareWrite = 0x2;                       // FILE_SHARE_WRITE
constexpr std::uint32_t kShareDelete = 0x4;                      // FILE_SHARE_DELETE
constexpr std::uint32_t kOptionDirectoryFile = 0x00000001;       // FILE_DIRECTORY_FILE
constexpr std::uint32_t kOptionSequentialOnly = 0x00000004;      // FILE_SEQUENTIAL_ONLY
constexpr std::uint32_t kOptionSynchronousIo = 0x00000020;       // FILE_SYNCHRONOUS_IO_NONALERT
constexpr std::uint32_t kOptionNonDirectoryFile = 0x00000040;    // FILE_NON_DIRECTORY_FILE
constexpr std::uint32_t kOptionBackupIntent = 0x00004000;        // FILE_OPEN_FOR_BACKUP_INTENT
constexpr std::uint32_t kOptionOpenReparsePoint = 0x00200000;    // FILE_OPEN_REPARSE_POINT
constexpr std::uint32_t kDispositionOpen = 1;                    // FILE_OPEN
constexpr std::uint32_t kDispositionCreate = 2;                  // FILE_CREATE
constexpr std::uint32_t kDispositionFlagDelete = 0x1;            // FILE_DISPOSITION_DELETE
constexpr std::uint32_t kDispositionFlagPosix = 0x2;             // FILE_DISPOSITION_POSIX_SEMANTICS
constexpr std::uint32_t kAttributeNormal = 0x80;                 // FILE_ATTRIBUTE_NORMAL
// What SetFileAttributes and FileBasicInformation may set; the rest
// (folder, reparse point, compression, ...) is the file system's own.
constexpr std::uint32_t kSettableAttributes = 0x1 | 0x2 | 0x4 | 0x20 | 0x100 | 0x1000 | 0x2000;

struct OpenRequest {
  std::uint32_t access = 0;
  std::uint32_t share = 0;
  std::uint32_t disposition = kDispositionOpen;  // relative opens only
  std::uint32_t options = 0;                     // relative opens only
  std::uint32_t attributes = kAttributeNormal;   // relative opens only: a created file's
};

// The NT family: DELETE access, FILE_SHARE_DELETE, folder handles, tokens.
// 95/98/ME refuse what they do not know.
inline bool IsNtFamily(const OsVersion& version) { return version.platformId == kPlatformWin32Nt; }

// Reparse points, and so FILE_OPEN_REPARSE_POINT and the attribute tags
// the log's folders are checked by, exist from 2000 (5.0) on.
inline bool KnowsReparsePoints(const OsVersion& version) {
  return IsNtFamily(version) && version.majorVersion >= 5;
}

// What CreateFileA is asked for when a file or folder is opened by its path.
constexpr std::uint32_t kCreateNew = 1;                          // CREATE_NEW
constexpr std::uint32_t kOpenExisting = 3;                       // OPEN_EXISTING
constexpr std::uint32_t kFlagBackupSemantics = 0x02000000;       // FILE_FLAG_BACKUP_SEMANTICS
constexpr std::uint32_t kFlagSequentialScan = 0x08000000;        // FILE_FLAG_SEQUENTIAL_SCAN
constexpr std::uint32_t kFlagOpenReparsePoint = 0x00200000;      // FILE_FLAG_OPEN_REPARSE_POINT

struct PathOpenRequest {
  std::uint32_t access = 0;
  std::uint32_t share = 0;
  std::uint32_t creation = kOpenExisting;
  std::uint32_t flags = kAttributeNormal;  // dwFlagsAndAttributes
};

// A file read for its digest: shared with writers, and on the NT family
// with a holder that has DELETE access (95/98/ME refuse FILE_SHARE_DELETE).
inline PathOpenRequest ReadingOpen(const OsVersion& version) {
  PathOpenRequest request;
  request.access = kAccessGenericRead;
  request.share = kShareRead | kShareWrite | (IsNtFamily(version) ? kShareDelete : 0);
  request.flags = kAttributeNormal | kFlagSequentialScan;
  return request;
}

// A folder, for its identity and its listing (NT family): nothing it holds
// is kept from being deleted.
inline PathOpenRequest FolderOpen() {
  PathOpenRequest request;
  request.access = kAccessListDirectory;
  request.share = kShareRead | kShareWrite | kShareDelete;
  request.flags = kFlagBackupSemantics;
  return request;
}

// The run's log: written by the run alone, read by anyone meanwhile. On the
// NT family a link is opened as itself and never followed; 95/98/ME know no
// reparse points and may refuse flags they do not know.
inline PathOpenRequest AppendingOpen(const OsVersion& version, bool create) {
  PathOpenRequest request;
  request.access = kAccessGenericWrite;
  request.share = kShareRead;
  request.creation = create ? kCreateNew : kOpenExisting;
  request.flags = kAttributeNormal | (IsNtFamily(version) ? kFlagOpenReparsePoint : 0);
  return request;
}

// The handle that checks, reads the attributes of, clears read-only on and
// marks a file for deletion; it shares everything so that a holder that
// shares delete does not stop it.
inline OpenRequest DeletionOpen() {
  OpenRequest request;
  request.access = kAccessDelete | kAccessGenericRead | kAccessWriteAttributes;
  request.share = kShareRead | kShareWrite | kShareDelete;
  return request;
}

// The same handle opened by path: what is there, nothing created.
inline PathOpenRequest DeletionPathOpen() {
  PathOpenRequest request;
  request.access = DeletionOpen().access;
  request.share = DeletionOpen().share;
  return request;
}

inline OpenRequest RelativeOpenRequest(RelativeOpen kind, const OsVersion& version) {
  OpenRequest request;
  request.access = kAccessGenericRead | kAccessSynchronize;
  // Sharing delete: what the sweep holds open must not stop its own deletion.
  request.share = kShareRead | kShareWrite | kShareDelete;
  request.options = kOptionSynchronousIo | kOptionNonDirectoryFile;
  switch (kind) {
    case RelativeOpen::Folder:
      request.access = kAccessListDirectory | kAccessReadAttributes | kAccessSynchronize;
      request.options = kOptionSynchronousIo | kOptionDirectoryFile | kOptionBackupIntent;
      break;
    case RelativeOpen::FileForReading:
    case RelativeOpen::ReparsedFileForReading:
      request.options |= kOptionSequentialOnly;
      break;
    case RelativeOpen::FileForDeletion:
      request.access |= DeletionOpen().access;  // read-only is cleared through it
      break;
    case RelativeOpen::AppendToExisting:
    case RelativeOpen::CreateToAppend:
      request.access = kAccessGenericWrite | kAccessSynchronize;
      request.share = kShareRead;
      if (kind == RelativeOpen::CreateToAppend) request.disposition = kDispositionCreate;
      break;
  }
  // NT 4.0 knows no reparse points and refuses the flag.
  if (KnowsReparsePoints(version) && kind != RelativeOpen::ReparsedFileForReading) {
    request.options |= kOptionOpenReparsePoint;
  }
  return request;
}

// The attributes written for wanted ones: only the settable, and never 0,
// which Windows reads as "leave them as they are".
inline std::uint32_t SettableAttributes(std::uint32_t attributes) {
  const std::uint32_t settable = attributes & kSettableAttributes;
  return settable == 0 ? kAttributeNormal : settable;
}

// FileDispositionInformationEx (10 1709 and later): the name goes at once,
// even while a holder that shares delete keeps the file open.
inline std::uint32_t PosixDispositionFlags() { return kDispositionFlagDelete | kDispositionFlagPosix; }

}  // namespace platform
