#include "removal/run_log.h"

#include <cstdio>
#include <functional>

#include "platform/ascii_text.h"
#include "platform/path_text.h"
#include "platform/requests.h"
#include "removal/path_calls.h"
#include "removal/printable_text.h"
#include "removal/standard_output.h"

#ifndef SWEEP_VERSION
#error "SWEEP_VERSION, the project's version, is set by the build"
#endif

namespace removal {

using platform::Text;

namespace {

constexpr std::uint32_t kComputerNameSize = 16;  // MAX_COMPUTERNAME_LENGTH + 1

Text ComputerName(platform::Services& os) {
  char buffer[kComputerNameSize] = {};
  std::uint32_t size = kComputerNameSize;
  if (!os.GetComputerName(buffer, size) || size >= kComputerNameSize) return "?";  // one word, so the line still splits as every other
  return Printable(Text(buffer, size));
}

Text Now(platform::Services& os) {
  platform::SystemTime time;
  os.GetSystemTime(time);
  return IsoTime(time);
}

// The root of a full path ("C:\\", or "\\\\server\\share\\" whose share root
// counts as its start) and the names after it; empty when it has neither.
// With literal, as a "\\?\" name is read: an empty name, "." or ".." is
// no name of a file (the file system refuses it), and the root is empty.
Text SplitFromRoot(const Text& full, std::vector<Text>& names, bool literal = false) {
  std::size_t start = 0;
  if (full.size() >= 3 && full[1] == ':' && full[2] == '\\') {
    start = 3;
  } else if (full.compare(0, 2, "\\\\") == 0) {
    const std::size_t server = full.find('\\', 2);
    const std::size_t share = server == Text::npos ? Text::npos : full.find('\\', server + 1);
    if (server == 2 || share == Text::npos || share == server + 1) return Text();
    start = share + 1;
  } else {
    return Text();
  }
  for (std::size_t at = start; at <= full.size();) {
    std::size_t end = full.find('\\', at);
    if (end == Text::npos) end = full.size();
    const Text name = full.substr(at, end - at);
    if (literal && (name.empty() || name == "." || name == "..")) return Text();
    if (!name.empty()) names.push_back(name);
    at = end + 1;
  }
  return full.substr(0, start);
}

// "\\?\" or "\\.\", or either written with '/': a name in the system's
// own namespace, not a path of a drive.
bool HasDevicePrefix(const Text& name) {
  const auto slash = [](char c) { return c == '\\' || c == '/'; };
  return name.size() >= 4 && slash(name[0]) && slash(name[1]) && (name[2] == '.' || name[2] == '?') &&
         slash(name[3]);
}

// After such a prefix: "C:\..." as itself, "UNC\server\share\..." as
// "\\server\share\..."; empty for anything else (a device, a pipe, a
// volume by its GUID).
Text DrivePathAfterPrefix(const Text& rest) {
  const bool letter = rest.size() >= 3 && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
  if (letter && rest[1] == ':' && rest[2] == '\\') return rest;
  if (rest.size() > 4 && platform::SamePath(rest.substr(0, 4), "UNC\\")) return "\\\\" + rest.substr(4);
  return Text();
}

// The "\\?\" form of a full path, whose names the system takes as written.
Text LiteralForm(const Text& full) {
  if (full.compare(0, 2, "\\\\") == 0) return "\\\\?\\UNC\\" + full.substr(2);
  return "\\\\?\\" + full;
}

}  // namespace

Text ArgumentsText(const std::vector<Text>& arguments) {
  if (arguments.empty()) return "(none)";
  Text text;
  for (const Text& argument : arguments) {
    if (!text.empty()) text += ' ';
    const bool quote = argument.empty() || argument.find_first_of(" \t") != Text::npos;
    text += quote ? "\"" + argument + "\"" : argument;
  }
  return Printable(text);
}

Text IsoTime(const platform::SystemTime& time) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned{time.year},
                unsigned{time.month}, unsigned{time.day}, unsigned{time.hour},
                unsigned{time.minute}, unsigned{time.second});
  return text;
}

RunLog::RunLog(platform::Services& os, const Text& path, const std::vector<Text>& arguments)
    : os_(os), path_(path) {
  const Text start = Now(os) + " " + ComputerName(os) + " SmartKiller Sweep " SWEEP_VERSION
                     " started, arguments: " + ArgumentsText(arguments) + "\r\n";
  if (Open()) Write(start);
}

bool RunLog::Open() {
  const bool nt = os_.Version().platformId == platform::kPlatformWin32Nt;
  // 95/98/ME open a name without a prefix as it is written, as they always did.
  if (!nt && !HasDevicePrefix(path_)) {
    plain_ = path_;
    return OpenByPath() && Checked();
  }
  std::vector<Text> names;
  const Text root = ReadName(names);
  if (root.empty()) return false;
  const bool opened = nt ? OpenThroughFolders(root, names) : OpenByPath();
  return opened && Checked();
}

Text RunLog::ReadName(std::vector<Text>& names) {
  // "\\?\" hands the names to the file system as written; every other name
  // is made whole and rewritten as Win32 does ("\\.\" included: its root
  // is the prefix itself, so ".." may climb out of the drive).
  const bool literal = path_.compare(0, 4, "\\\\?\\") == 0;
  Text full = literal ? path_
                      : PathFrom([&](char* buffer, std::uint32_t size) {
                          return os_.GetFullPathName(path_, buffer, size);
                        });
  if (HasDevicePrefix(full)) {
    full = DrivePathAfterPrefix(full.substr(4));
    if (full.empty()) {
      Fail("its name is not on a drive or a share, refused");
      return Text();
    }
  }
  const Text root = SplitFromRoot(full, names, literal);
  if (root.empty() || names.empty()) {
    Fail("Windows error 123");  // ERROR_INVALID_NAME: no file in a folder
    return Text();
  }
  plain_ = full;
  literal_ = literal;
  return root;
}

bool RunLog::OpenByPath() {
  // Opened if it is there, else created: never created through a link that
  // leads nowhere yet (CREATE_NEW refuses any name that exists).
  file_.emplace(os_, os_.OpenFileForAppending(plain_, false));
  if (!file_->valid()) {
    const std::uint32_t error = os_.GetLastError();
    if (error != 2) {  // ERROR_FILE_NOT_FOUND
      Fail("Windows error " + std::to_string(error));
      return false;
    }
    file_.emplace(os_, os_.OpenFileForAppending(plain_, true));
    if (!file_->valid()) {
      FailWithLastError();
      return false;
    }
  }
  return true;
}

bool RunLog::OpenThroughFolders(const Text& root, const std::vector<Text>& names) {
  folders_.emplace_back(os_, os_.OpenFolder(root));
  if (!folders_.back().valid()) {
    FailWithLastError();
    return false;
  }
  for (std::size_t at = 0; at + 1 < names.size(); ++at) {
    platform::FolderEntry entry;
    if (!FindEntry(folders_.back().get(), names[at], entry) ||
        (entry.attributes & platform::kAttributeDirectory) == 0) {
      Fail("Windows error 3");  // ERROR_PATH_NOT_FOUND
      return false;
    }
    if (!EnterFolder(entry)) return false;
  }
  const platform::Handle folder = folders_.back().get();
  platform::FolderEntry entry;
  const bool listed = FindEntry(folder, names.back(), entry);
  if (listed && (entry.attributes & platform::kAttributeReparsePoint) != 0) {
    Fail("it is a symbolic link or junction, refused");
    return false;
  }
  platform::WideText name = entry.name;
  if (!listed && !os_.ToWideName(names.back(), name)) {
    Fail("Windows error 123");
    return false;
  }
  std::uint32_t error = 0;
  file_.emplace(os_, os_.OpenRelative(folder, name,
                                      listed ? platform::RelativeOpen::AppendToExisting
                                             : platform::RelativeOpen::CreateToAppend,
                                      error));
  if (!file_->valid()) {
    Fail("Windows error " + std::to_string(error));
    return false;
  }
  return true;
}

bool RunLog::FindEntry(platform::Handle folder, const Text& name, platform::FolderEntry& entry) {
  // A case-sensitive folder may list names that differ only in case: the
  // one written exactly is the one meant, and another spelling only when
  // it matches one of them alone.
  std::optional<platform::FolderEntry> folded;
  bool twins = false;
  std::vector<platform::FolderEntry> entries;
  std::uint32_t error = 0;
  for (bool restart = true; os_.ReadFolderEntries(folder, restart, entries, error, false); restart = false) {
    for (platform::FolderEntry& listed : entries) {
      if (listed.printableName == name) {
        entry = std::move(listed);
        return true;
      }
      if (platform::AsciiUpper(listed.printableName) != platform::AsciiUpper(name)) continue;
      twins = twins || folded.has_value();
      if (!folded) folded = std::move(listed);
    }
  }
  if (!folded || twins) return false;
  entry = std::move(*folded);
  return true;
}

bool RunLog::EnterFolder(const platform::FolderEntry& entry) {
  const char* const link = "a folder on its way is a symbolic link or junction, refused";
  if ((entry.attributes & platform::kAttributeReparsePoint) != 0) {
    Fail(link);
    return false;
  }
  std::uint32_t error = 0;
  folders_.emplace_back(os_, os_.OpenRelative(folders_.back().get(), entry.name, platform::RelativeOpen::Folder, error));
  const platform::ScopedHandle& next = folders_.back();
  if (!next.valid()) {
    Fail("Windows error " + std::to_string(error));
    return false;
  }
  std::uint64_t index = 0;
  if (!os_.GetFileIndex(next.get(), index)) {
    FailWithLastError();
    return false;
  }
  if (entry.hasFileId && index != entry.fileId) {
    Fail("a folder on its way changed while it was opened, refused");
    return false;
  }
  std::uint32_t attributes = 0, tag = 0;
  if (platform::KnowsReparsePoints(os_.Version()) && (!os_.GetFileAttributeTag(next.get(), attributes, tag) ||
                                          (attributes & platform::kAttributeReparsePoint) != 0)) {
    Fail(link);
    return false;
  }
  return true;
}

void RunLog::Close() {
  file_.reset();
  while (!folders_.empty()) folders_.pop_back();
}

bool RunLog::Checked() {
  if (os_.GetFileType(file_->get()) != platform::kFileTypeDisk) {
    Fail("it is not a file on a disk");
    return false;
  }
  platform::FileInformation information;
  if (!os_.GetFileInformationByHandle(file_->get(), information)) {
    FailWithLastError();
    return false;
  }
  if ((information.attributes & platform::kAttributeReparsePoint) != 0) {
    Fail("it is a symbolic link or junction, refused");
    return false;
  }
  if ((information.attributes &
       (platform::kAttributeDirectory | platform::kAttributeDevice)) != 0) {
    Fail("it is not a plain file, refused");
    return false;
  }
  if (information.numberOfLinks > 1) {
    Fail("it has more than one name (a hard link), refused");
    return false;
  }
  Text finalPath;
  if (LeadsElsewhere(finalPath)) {
    Fail("it leads to " + Printable(finalPath) + ", refused");
    return false;
  }
  if (!os_.SetFilePointerToEnd(file_->get())) {
    FailWithLastError();
    return false;
  }
  return true;
}

bool RunLog::LeadsElsewhere(Text& finalPath) {
  const platform::Handle file = file_->get();
  // Only Vista and later can say; under Wine a link to a file is no reparse
  // point, and this is what tells it apart.
  finalPath = WithoutLongPrefix(PathFrom(
      [&](char* buffer, std::uint32_t size) { return os_.GetFinalPathNameByHandle(file, buffer, size); }));
  if (finalPath.empty()) return false;
  // Short (8.3) names in the path asked for are not a different place; a
  // name given with "\\?\" is looked up as written.
  const Text asked = literal_ ? WithoutLongPrefix(PathFrom([&](char* buffer, std::uint32_t size) {
                                  return os_.GetLongPathName(LiteralForm(plain_), buffer, size);
                                }))
                              : PathFrom([&](char* buffer, std::uint32_t size) {
                                  return os_.GetLongPathName(plain_, buffer, size);
                                });
  const Text& compared = asked.empty() ? plain_ : asked;
  return compared.empty() || !platform::SamePath(compared, finalPath);
}

void RunLog::FailWithLastError() { Fail("Windows error " + std::to_string(os_.GetLastError())); }

void RunLog::Fail(const Text& why) {
  if (!failure_.empty()) return;
  failure_ = "The log \"" + Printable(path_) + "\" could not be written: " + why + ".\r\n";
  Close();
}

void RunLog::Write(const Text& text) {
  if (!failure_.empty() || finished_ || !file_ || !file_->valid()) return;
  if (!WriteAll(os_, file_->get(), text)) FailWithLastError();
}

Text RunLog::Finish(int exitCode) {
  if (!finished_) {
    Write(Now(os_) + " exit code " + std::to_string(exitCode) + "\r\n");
    finished_ = true;
    Close();
  }
  return failure_;
}

}  // namespace removal
