#include "fake/fake_desktop.h"

#include "fake/fake_files.h"

#include <algorithm>
#include <string>

namespace platform {

Handle FakeDesktop::GetStandardOutput() { return system_->standardOutput; }

bool FakeDesktop::WriteFile(Handle file, const char* bytes, std::uint32_t size, std::uint32_t& written) {
  written = 0;  // as Windows does before it writes anything
  const bool toFile = file != system_->standardOutput;
  Detail(std::to_string(size) + (toFile ? " to a file" : ""));
  if (file != kNoHandle && file != kInvalidHandle && file != system_->standardOutput) {
    return files_->WriteToFile(file, bytes, size, written);
  }
  if (file == kNoHandle || file == kInvalidHandle) return false;
  return WriteToStandardOutput(bytes, size, written);
}

// Its text is the Report: the line names the call alone.
int FakeDesktop::MessageBox(const Text& text, const Text& title, std::uint32_t style) {
  Detail("");
  system_->boxes.push_back(ShownBox{text, title, style});
  return 1;  // IDOK
}

Handle FakeDesktop::GetProcessWindowStation() {
  return system_->windowStationPresent ? kFakeWindowStation : kNoHandle;
}

bool FakeDesktop::GetUserObjectInformation(Handle object, std::uint32_t& flags) {
  if (!system_->windowStationPresent || object != kFakeWindowStation) return false;
  flags = system_->windowStationFlags;
  return true;
}

Handle FakeDesktop::CreateProgressWindow(const Text& title) {
  system_->progressWindowTitles.push_back(title);
  system_->progressWindowOpen = true;
  return Obtain(Held{Kind::Window});
}

bool FakeDesktop::SetProgressWindowTexts(Handle window, const Text& folder, const Text& counts,
                                          std::uint32_t position) {
  Detail(std::to_string(position));
  if (Lookup(window, Kind::Window) == nullptr) {
    HandleError("SetProgressWindowTexts of a window not held");
    return false;
  }
  system_->progress.push_back({folder, counts, position});
  return true;
}

bool FakeDesktop::PeekProgressMessages(Handle window) {
  return Lookup(window, Kind::Window) != nullptr && system_->cancelPressed;
}

bool FakeDesktop::DestroyProgressWindow(Handle window) {
  bool released = GiveUp(window, Kind::Window, "DestroyProgressWindow");
  if (released) system_->progressWindowOpen = false;
  return released;
}

std::uint32_t FakeDesktop::GetWorkAreaLines() {
  return system_->workAreaLines;
}

// As MessageBox.
int FakeDesktop::ShowReportWindow(const Text& text, const Text& title) {
  Detail("");
  system_->reportWindows.push_back(ShownBox{text, title, 0});
  return 1;  // IDOK
}

bool FakeDesktop::WriteToStandardOutput(const char* bytes, std::uint32_t size, std::uint32_t& written) {
  std::uint32_t taken = size;
  if (system_->largestWrite != 0) taken = std::min(taken, system_->largestWrite);
  if (system_->writesTakingNothing > 0) {
    --system_->writesTakingNothing;
    taken = 0;
  }
  system_->outputWritten.append(bytes, taken);
  system_->outputWrites.emplace_back(bytes, taken);
  written = taken;
  return true;
}

}  // namespace platform
