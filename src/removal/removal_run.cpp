#include "removal/removal_run.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/path_text.h"
#include "platform/windows_folder.h"
#include "process/qxProcesses.h"
#include "removal/banner.h"
#include "removal/UnitHosts.h"
#include "removal/autostart.h"
#include "removal/file_check.h"
#include "removal/full_scan.h"
#include "removal/standard_output.h"
#include "removal/threat_catalogue.h"

namespace removal {

using platform::Text;

namespace {

const char* const kProgramFilesKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
const char* const kProgramFilesValue = "ProgramFilesDir";
const char* const kProgramFilesReference = "%PROGRAMFILES%";
const char* const kWindowsReference = "%WINDIR%";
constexpr std::uint32_t kExpansionBufferSize = 260;

// Built before main, so that showing it when memory has run out allocates no
// text of ours (the box or the write may still need memory of the system's).
const Text kUnexpectedFailure =
    "SmartKiller Sweep stopped because of an unexpected error. Nothing more was done.";
const Text kUnexpectedFailureLine = kUnexpectedFailure + "\r\n";
int ExitCode(const Options& options, const Run& run) {
  if (!options.quiet && !options.anyArgument) return 0;
  if (run.actionFailed) return kExitActionFailed;
  if (run.cancelled) return kExitCancelled;
  if (run.foundAny) return kExitFound;
  return run.notChecked ? kExitNotChecked : kExitNotFound;
}

int ShowUsage(const Options& options, RunOutput& output) {
  const Text usage = UsageText(options);
  const int exitCode = options.understood ? 0 : kExitInvalidArgument;
  output.Append(usage);
  output.Finish(exitCode, usage, kProgramTitle,
                options.understood ? platform::kMessageBoxOk : platform::kMessageBoxIconError);
  return exitCode;
}

// On the NT family an image name that is not a full path (the placeholder, a
// form the sweep could not read as a Win32 path) would be resolved against
// the current folder or drive, which a standard user may own: it names no
// file. 95/98/ME keep ToolHelp's names as they come.
bool NamesAFile(platform::Services& os, const process::ProcessEntry& image) {
  return os.Version().platformId == platform::kPlatformWin32Windows || platform::IsFullPath(image.path);
}

// Fills every occurrence of reference in path with value, each search
// starting again at the beginning, so that a reference a replacement joined
// together is filled too. That could only go on for ever when the value
// itself brings a '%': such a value is inserted once per reference and the
// inserted text is never searched again.
void FillReferences(Text& path, const Text& reference, const Text& value) {
  const bool valueMayBringReferences = value.find('%') != Text::npos;
  std::size_t from = 0;
  for (std::size_t at = path.find(reference); at != Text::npos; at = path.find(reference, from)) {
    path.replace(at, reference.size(), value);
    from = valueMayBringReferences ? at + value.size() : 0;
  }
}

}  // namespace

void SweepRunningProcesses(platform::Services& os, Run& run) {
  process::ProcessList list(process::ProcessList::Mode::Plain);
  if (!process::ListProcesses(os, list)) {
    // A threat may be running unseen (PSAPI.DLL missing on NT 4.0, or the
    // call refused): the Report says so, and the exit code says a check failed.
    AppendToReport(run, "The running processes could not be listed.\r\n");
    run.actionFailed = true;
  }
  std::vector<process::ListedImage> images = process::ListedImages(list);
  images.erase(std::remove_if(images.begin(), images.end(),
                              [&](const process::ListedImage& image) { return !NamesAFile(os, image.entry); }),
               images.end());
  // An image path means what it says: on 64-bit Windows a 64-bit process's
  // C:\Windows\System32 image is the real System32's file.
  const platform::RedirectionOff redirectionOff(os);
  SweepRunningImages(os, run, images);
}

void SweepLocations(platform::Services& os, Run& run) {
  for (const char* location : kLocations) {
    const Text path = ExpandLocation(os, location);
    // What is not a full path would be looked for in the current folder or drive.
    if (!platform::IsFullPath(path)) continue;
    CheckFile(os, run, path, Origin::KnownLocation());
  }
}

Text ExpandEnvironment(platform::Services& os, const Text& text) {
  std::vector<char> buffer(kExpansionBufferSize, '\0');
  // A longer expansion is asked for again at the size it needs, never cut.
  for (;;) {
    auto size = static_cast<std::uint32_t>(buffer.size());
    std::uint32_t needed = os.ExpandEnvironmentStrings(text, buffer.data(), size);
    if (needed <= size) break;
    buffer.assign(needed, '\0');
  }
  return Text(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

namespace {

// Expands each part of text around the references to the Windows and the
// Program Files folders. The Windows folder itself is put between them; a
// Program Files reference is kept as written, for the registry's value to
// fill. So what the environment says of WINDIR or ProgramFiles (a user's own
// HKCU\Environment may set them) is never read. A part whose expansion
// failed (nothing came) leaves no path at all.
Text ExpandAroundSystemFolders(platform::Services& os, const Text& text, const Text& windows) {
  Text path;
  std::size_t from = 0;
  for (;;) {
    const std::size_t atWindows = text.find(kWindowsReference, from);
    const std::size_t atProgramFiles = text.find(kProgramFilesReference, from);
    const std::size_t at = std::min(atWindows, atProgramFiles);
    const std::size_t end = at == Text::npos ? text.size() : at;
    if (end > from) {
      const Text part = ExpandEnvironment(os, text.substr(from, end - from));
      if (part.empty()) return Text();
      path += part;
    }
    if (at == Text::npos) return path;
    const bool isWindows = at == atWindows;
    path += isWindows ? windows : Text(kProgramFilesReference);
    from = at + std::strlen(isWindows ? kWindowsReference : kProgramFilesReference);
  }
}

}  // namespace

Text ExpandLocation(platform::Services& os, const Text& location) {
  // The system names each folder; where it cannot, the location names none.
  // Program Files is the registry's, as this 32-bit program reads it: on
  // 64-bit Windows the folder 32-bit installers write to, Program Files (x86).
  Text windows;
  if (location.find(kWindowsReference) != Text::npos) {
    windows = platform::WindowsFolder(os);
    if (windows.empty()) return Text();
  }
  const Text programFiles = ReadRegistryString(os, platform::RootKey::LocalMachine,
                                               kProgramFilesKey, kProgramFilesValue);
  if (programFiles.empty() && location.find(kProgramFilesReference) != Text::npos) return Text();
  Text path = ExpandAroundSystemFolders(os, location, windows);
  FillReferences(path, kProgramFilesReference, programFiles);
  return platform::AsciiUpper(path);
}

int RunRemoval(platform::Services& os, const Options& options, RunOutput& output) {
  if (options.usage || !options.understood) return ShowUsage(options, output);
  Run run;
  run.output = &output;
  run.detectOnly = options.detectOnly;
  AppendToReport(run, kBanner);
  // So that the processes of other users can be opened; without it the run
  // goes on as before.
  os.EnableDebugPrivilege();
  SweepRunningProcesses(os, run);
  SweepLocations(os, run);
  if (options.full) {
    SweepFixedDrives(os, run, !options.quiet);
    output.UseReportWindowWhenLong();
  }
  SweepAutostartEntries(os, run);
  if (!run.foundAny) AppendNotFound(run);
  const int exitCode = ExitCode(options, run);
  // A present but empty title keeps the title bar blank.
  output.Finish(exitCode, run.report, Text(), platform::kMessageBoxOk);
  return exitCode;
}

int RunProgram(platform::Services& os) {
  // Known before anything but the command line itself could fail.
  bool quiet = false;
  std::optional<RunOutput> output;
  try {
    const std::vector<Text> arguments = SplitCommandLine(os.GetCommandLine());
    Options options = ReadOptions(arguments);
    // A box nobody can answer would wait until the caller gives up.
    if (!options.quiet && !DesktopVisible(os)) options.quiet = true;
    quiet = options.quiet;
    // A usage shown does nothing, and writes no event.
    const bool events = options.eventLog && options.understood && !options.usage;
    output.emplace(os, options.quiet, options.logFile, arguments, events);
    return RunRemoval(os, options, *output);
  } catch (...) {
    // Both texts were built before main, so showing them directly needs no
    // memory; the log's lines may, and if they fail the error is still shown.
    const Text& failure = quiet ? kUnexpectedFailureLine : kUnexpectedFailure;
    try {
      if (output) {
        output->Append(kUnexpectedFailureLine);
        output->Finish(kExitFailed, failure, kProgramTitle, platform::kMessageBoxIconError);
        return kExitFailed;
      }
    } catch (...) {
      // The log's own failure may not stop the error from being shown.
    }
    if (quiet) {
      StandardOutput(os).Write(failure);
    } else {
      os.MessageBox(failure, kProgramTitle, platform::kMessageBoxIconError);
    }
    return kExitFailed;
  }
}

}  // namespace removal
