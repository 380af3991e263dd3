// A stand-in for the threat's running executable: it does nothing but wait,
// so a test can find it among the running processes. It gives up after ten
// minutes so that a test that never ends it leaves nothing behind for long.
#include <windows.h>

int main() {
  for (int second = 0; second < 600; ++second) Sleep(1000);
  return 0;
}
