// Prints the prefix's running processes, one "ID<TAB>IMAGE PATH" line each, as
// PSAPI reports them; a test waits on it for a process to appear or go.
#include <windows.h>
#include <psapi.h>

#include <cstdio>

int main() {
  DWORD ids[4096];
  DWORD bytes = 0;
  if (!EnumProcesses(ids, sizeof ids, &bytes)) return 1;
  for (DWORD i = 0; i < bytes / sizeof ids[0]; ++i) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
    if (!process) continue;
    char path[MAX_PATH + 1] = {};
    if (GetModuleFileNameExA(process, nullptr, path, sizeof path)) std::printf("%lu\t%s\n", ids[i], path);
    CloseHandle(process);
  }
  return 0;
}
