// Prints the prefix's running processes, one "ID<TAB>IMAGE PATH" line each, as
// PSAPI reports them, the path in UTF-8 and of any length; a test waits on it
// for a process to appear or go.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <vector>

int main() {
  DWORD ids[4096];
  DWORD bytes = 0;
  if (!EnumProcesses(ids, sizeof ids, &bytes)) return 1;
  std::vector<WCHAR> path(32768);
  std::vector<char> text(4 * 32768);
  for (DWORD i = 0; i < bytes / sizeof ids[0]; ++i) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
    if (!process) continue;
    const DWORD length = GetModuleFileNameExW(process, nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length > 0 &&
        WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(length) + 1, text.data(),
                            static_cast<int>(text.size()), nullptr, nullptr) > 0) {
      std::printf("%lu\t%s\n", ids[i], text.data());
    }
    CloseHandle(process);
  }
  return 0;
}
