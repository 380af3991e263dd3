// A harmless program that waits (its digest is in no catalogue), for a test
// in which another file takes its path while it runs. It gives up after ten
// minutes.
#include <windows.h>

int main() {
  for (int second = 0; second < 600; ++second) Sleep(1000);
  return 1;
}
