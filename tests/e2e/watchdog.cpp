// A stand-in for a threat that keeps itself alive as a pair: two copies of
// this file at two paths, each starting the other again as soon as it ends.
// Started as "watchdog PARTNER", it starts PARTNER (passing its own path and
// id), waits on it, and starts it again whenever it ends; started as
// "watchdog PARTNER ID" it first watches the process with that id. Its
// digest goes into the test catalogue. It gives up after ten minutes so
// that a test that never ends it leaves nothing behind for long.
#include <windows.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  const std::string partner = argv[1];
  HANDLE watched = argc >= 3 ? OpenProcess(SYNCHRONIZE, FALSE, std::strtoul(argv[2], nullptr, 10)) : nullptr;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 600000) {
    if (watched == nullptr) {
      std::string line = "\"" + partner + "\" \"" + self + "\" " + std::to_string(GetCurrentProcessId());
      STARTUPINFOA startup = {};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION started = {};
      if (!CreateProcessA(partner.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &started)) {
        Sleep(10);  // its file is gone, or not yet there
        continue;
      }
      CloseHandle(started.hThread);
      watched = started.hProcess;
    }
    if (WaitForSingleObject(watched, 1000) == WAIT_OBJECT_0) {
      CloseHandle(watched);
      watched = nullptr;
    }
  }
  return 0;
}
