// The log a run appends to when started with /log FILE: one block per run, a
// start line, the Report's lines as they are appended, and an end line, in
// the ANSI code page with CR LF line ends.
#pragma once

#include <optional>
#include <vector>

#include "platform/scoped.h"
#include "platform/services.h"

namespace removal {

// "2026-12-24T06:52:50Z": UTC, ISO 8601.
platform::Text IsoTime(const platform::SystemTime& time);

// The arguments as the program read them, quoted where they hold a blank;
// "(none)" when there are none.
platform::Text ArgumentsText(const std::vector<platform::Text>& arguments);

class RunLog {
 public:
  // Opens path to append to, creating it when missing, and writes the start
  // line. The program runs elevated and path may lie in a folder a user
  // owns: a link, junction, device or folder, a file with more than one
  // name, or a name that leads elsewhere is refused, never written through.
  RunLog(platform::Services& os, const platform::Text& path,
         const std::vector<platform::Text>& arguments);

  ~RunLog() { Close(); }
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Appends text, unless the log already failed.
  void Write(const platform::Text& text);
  // Writes the end line and closes the log (once; later calls only repeat
  // the result). Empty when the whole block was written, else the Report
  // line saying why the log could not be written.
  platform::Text Finish(int exitCode);

 private:
  bool Open();
  // The log's name as the system reads it (\\?\C:\..., \\.\C:\... and
  // \\?\UNC\server\share\... as the paths they name; any other prefix, a
  // device or a volume by its GUID, is refused): its root (C:\ or a
  // share's), empty when refused, names receiving the names after it.
  platform::Text ReadName(std::vector<platform::Text>& names);
  // What is open is a plain file on a disk, with one name, where path leads.
  bool Checked();
  // 95/98/ME: by its path, plain_ (they have no links).
  bool OpenByPath();
  // The NT family: from root (a drive's or a share's) down, each folder
  // opened relative to the one before by the name its listing gave, refused
  // when listed or seen as a link or when it is not the folder listed; the
  // log opened or created relative to the last. Nothing is created when a
  // step fails.
  bool OpenThroughFolders(const platform::Text& root, const std::vector<platform::Text>& names);
  // The entry of the folder open in folder listed as name exactly, else the
  // one entry whose name differs from it in case alone.
  bool FindEntry(platform::Handle folder, const platform::Text& name, platform::FolderEntry& entry);
  // Opens the folder listed as entry through the last folder's handle,
  // checks it and keeps it open as the next.
  bool EnterFolder(const platform::FolderEntry& entry);
  // Closes the log, then its folders, the last first.
  void Close();
  // The Windows error of the call that just failed.
  void FailWithLastError();
  void Fail(const platform::Text& why);
  // Where the opened file really is, when the system can say so.
  bool LeadsElsewhere(platform::Text& finalPath);

  platform::Services& os_;
  const platform::Text path_;
  platform::Text plain_;  // the name as read, without a "\\?\" or "\\.\" prefix
  bool literal_ = false;  // named with "\\?\": each name as written
  std::vector<platform::ScopedHandle> folders_;  // the log's folders from the root, open while it is
  std::optional<platform::ScopedHandle> file_;
  platform::Text failure_;  // why it could not be written, once it failed
  bool finished_ = false;
};

}  // namespace removal
