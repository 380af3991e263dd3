// A stand-in for the threat's running executable: it does nothing but wait,
// so a test can find it among the running processes. It gives up after ten
// minutes so that a test that never ends it leaves nothing behind for long.
//
//   waiter                 waits
//   waiter lock            first opens its own file sharing nothing, as a
//                          threat may to keep it from being read
//   waiter move TO FROM    first renames its running file to TO and copies
//                          FROM to its old path, as a threat may to leave a
//                          harmless file where it was listed
//
// With lock or move it writes its old path + ".ready" once that is done.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
  char self[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  bool ready = false;
  if (argc >= 2 && std::strcmp(argv[1], "lock") == 0 && length > 0 && length < MAX_PATH) {
    ready = CreateFileA(self, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr) !=
            INVALID_HANDLE_VALUE;
  } else if (argc >= 4 && std::strcmp(argv[1], "move") == 0 && length > 0 && length < MAX_PATH) {
    ready = MoveFileA(self, argv[2]) && CopyFileA(argv[3], self, TRUE);
  }
  if (ready) {
    char marker[MAX_PATH + 8] = {};
    std::strcpy(marker, self);
    std::strcat(marker, ".ready");
    CloseHandle(CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  for (int second = 0; second < 600; ++second) Sleep(1000);
  return 0;
}
