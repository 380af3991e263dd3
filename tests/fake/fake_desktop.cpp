#include "fake/fake_desktop.h"

#include <algorithm>
#include <string>

namespace platform {

int FakeDesktop::MessageBox(const Text& text, const Text& title, std::uint32_t style) {
  Record(Call::MessageBox, "");
  boxes.push_back(ShownBox{text, title, style});
  return 1;  // IDOK
}

Handle FakeDesktop::GetStandardOutput() {
  Record(Call::GetStandardOutput, "");
  return standardOutput;
}

Handle FakeDesktop::GetProcessWindowStation() {
  Record(Call::GetProcessWindowStation, "");
  return windowStationPresent ? kFakeWindowStation : kNoHandle;
}

bool FakeDesktop::GetUserObjectInformation(Handle object, std::uint32_t& flags) {
  Record(Call::GetUserObjectInformation, "");
  if (!windowStationPresent || object != kFakeWindowStation) return false;
  flags = windowStationFlags;
  return true;
}

Handle FakeDesktop::CreateProgressWindow(const Text& title) {
  Record(Call::CreateProgressWindow, title);
  progressWindowTitles.push_back(title);
  progressWindowOpen = true;
  return Obtain(Held{Kind::Window});
}

bool FakeDesktop::SetProgressWindowTexts(Handle window, const Text& folder, const Text& counts,
                                          std::uint32_t position) {
  Record(Call::SetProgressWindowTexts, std::to_string(position));
  if (Lookup(window, Kind::Window) == nullptr) {
    HandleError("SetProgressWindowTexts of a window not held");
    return false;
  }
  progress.push_back({folder, counts, position});
  return true;
}

bool FakeDesktop::PeekProgressMessages(Handle window) {
  Record(Call::PeekProgressMessages, "");
  return Lookup(window, Kind::Window) != nullptr && cancelPressed;
}

bool FakeDesktop::DestroyProgressWindow(Handle window) {
  Record(Call::DestroyProgressWindow, "");
  bool released = GiveUp(window, Kind::Window, "DestroyProgressWindow");
  if (released) progressWindowOpen = false;
  return released;
}

std::uint32_t FakeDesktop::GetWorkAreaLines() {
  Record(Call::GetWorkAreaLines, "");
  return workAreaLines;
}

int FakeDesktop::ShowReportWindow(const Text& text, const Text& title) {
  Record(Call::ShowReportWindow, "");
  reportWindows.push_back(ShownBox{text, title, 0});
  return 1;  // IDOK
}

bool FakeDesktop::WriteToStandardOutput(const char* bytes, std::uint32_t size, std::uint32_t& written) {
  std::uint32_t taken = size;
  if (largestWrite != 0) taken = std::min(taken, largestWrite);
  if (writesTakingNothing > 0) {
    --writesTakingNothing;
    taken = 0;
  }
  outputWritten.append(bytes, taken);
  outputWrites.emplace_back(bytes, taken);
  written = taken;
  return true;
}

}  // namespace platform
