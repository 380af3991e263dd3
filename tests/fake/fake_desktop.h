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

  // --- Its calls: the rows of calls.h that name its room -----------------
#define SWEEP_FAKE_Desktop(declaration) declaration
#include "fake/fake_room_calls.h"

 private:
  // WriteFile to standardOutput, which is a handle.
  bool WriteToStandardOutput(const char* bytes, std::uint32_t size, std::uint32_t& written);

  Bound<FakeFiles> files_;
};

}  // namespace platform
