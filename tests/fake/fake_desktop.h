// The fake's desktop and standard output: the message box, the progress and
// Report windows, the window station, and what reaches standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fake/fake_handles.h"

namespace platform {

// The standard output the fake hands out: odd, so never one of its own handles.
constexpr Handle kFakeStandardOutput = 0x7;
constexpr Handle kFakeWindowStation = 0xB;

// What the progress window was told, one entry per SetProgressWindowTexts.
struct ProgressShown {
  Text folder;
  Text counts;
  std::uint32_t position = 0;
};

struct ShownBox {
  Text text;
  Text title;
  std::uint32_t style = 0;
};

class FakeDesktop : protected virtual FakeHandles, protected virtual FakeCallLog {
 public:
  // Copied, never moved: the shared parts are reached by more than one path.
  FakeDesktop() = default;
  FakeDesktop(const FakeDesktop&) = default;
  FakeDesktop& operator=(const FakeDesktop&) = default;

  // kNoHandle: started without one, as a GUI program is unless redirected.
  Handle standardOutput = kFakeStandardOutput;
  std::uint32_t largestWrite = 0;  // when not 0, one WriteFile takes at most this many bytes
  int writesTakingNothing = 0;     // the next this many WriteFile calls succeed and write no byte
  // The window station the program runs in: visible, as on a user's desktop.
  bool windowStationPresent = true;  // false: the NT calls missing, as on 95/98/ME
  std::uint32_t windowStationFlags = kWindowStationVisible;
  // Lines of a message box that fit the screen's work area (GetWorkAreaLines).
  std::uint32_t workAreaLines = 40;
  // Cancel is pressed: PeekProgressMessages says so from its next call on
  // (set it at any point with BeforeNextCall).
  bool cancelPressed = false;

  // --- What happened -------------------------------------------------------
  std::vector<ShownBox> boxes;
  std::vector<ShownBox> reportWindows;     // ShowReportWindow: text and title
  std::vector<Text> progressWindowTitles;  // one per progress window created
  std::vector<ProgressShown> progress;     // in the order told
  bool progressWindowOpen = false;
  std::string outputWritten;  // every byte written to standard output, in order
  std::vector<std::string> outputWrites;  // each WriteFile to standard output, as taken

 protected:
  int MessageBox(const Text& text, const Text& title, std::uint32_t style);
  Handle GetStandardOutput();
  // WriteFile to standardOutput, which is a handle.
  bool WriteToStandardOutput(const char* bytes, std::uint32_t size, std::uint32_t& written);
  Handle GetProcessWindowStation();
  bool GetUserObjectInformation(Handle object, std::uint32_t& flags);
  Handle CreateProgressWindow(const Text& title);
  bool SetProgressWindowTexts(Handle window, const Text& folder, const Text& counts, std::uint32_t position);
  bool PeekProgressMessages(Handle window);
  bool DestroyProgressWindow(Handle window);
  std::uint32_t GetWorkAreaLines();
  int ShowReportWindow(const Text& text, const Text& title);
};

}  // namespace platform
