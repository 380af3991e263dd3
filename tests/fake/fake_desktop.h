// The fake's desktop and standard output: the message box, the progress and
// Report windows, the window station, and what reaches standard output
// (what is shown and written is the system's, fake_system.h).
#pragma once

#include <cstdint>
#include <string>

#include "fake/fake_room.h"

namespace platform {

class FakeFiles;

class FakeDesktop : public FakeRoom {
 public:
  // WriteFile to any other handle than standard output goes to files.
  FakeDesktop(FakeHandles& handles, FakeCallLog& calls, FakeSystem& system, FakeFiles& files)
      : FakeRoom(handles, calls, system), files_(files) {}

  // --- Its calls (calls.h) ---------------------------------------------------
  Handle GetStandardOutput();
  bool WriteFile(Handle file, const char* bytes, std::uint32_t size, std::uint32_t& written);
  int MessageBox(const Text& text, const Text& title, std::uint32_t style);
  Handle GetProcessWindowStation();
  bool GetUserObjectInformation(Handle object, std::uint32_t& flags);
  Handle CreateProgressWindow(const Text& title);
  bool SetProgressWindowTexts(Handle window, const Text& folder, const Text& counts, std::uint32_t position);
  bool PeekProgressMessages(Handle window);
  bool DestroyProgressWindow(Handle window);
  std::uint32_t GetWorkAreaLines();
  int ShowReportWindow(const Text& text, const Text& title);

 private:
  // WriteFile to standardOutput, which is a handle.
  bool WriteToStandardOutput(const char* bytes, std::uint32_t size, std::uint32_t& written);

  Bound<FakeFiles> files_;
};

}  // namespace platform
