// Lists the running processes through ListProcesses with the real services,
// after starting some children of its own whose ids it knows for certain.
// Usage: list_probe plain|sorted [child-exe count], or list_probe retry
// Output lines: "route psapi|toolhelp", "result 0|1", "self ID", "child ID",
// then "entry ID<TAB>TEXT" for each list entry in list order.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32_services.h"
#include "process/qxProcesses.h"
#include "removal/printed_path.h"

namespace {

std::vector<PROCESS_INFORMATION> StartChildren(const char* exe, int count) {
  std::vector<PROCESS_INFORMATION> children;
  for (int i = 0; i < count; ++i) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    char commandLine[MAX_PATH + 2];
    std::snprintf(commandLine, sizeof commandLine, "\"%s\"", exe);
    if (CreateProcessA(exe, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &info)) {
      children.push_back(info);
    }
  }
  // Let the loader finish, so the children's image names can be read.
  Sleep(1500);
  return children;
}

}  // namespace

// PSAPI.dll disabled by this program's DllOverrides value (which the test
// set before it started) for two listings, then allowed: a binding that
// failed is tried again at the next listing. Prints "result 0|1 COUNT" each.
int ListWhilePsapiComesBack(platform::Services& os) {
  const char kOverrides[] = "Software\\Wine\\AppDefaults\\list_probe.exe\\DllOverrides";
  process::ProcessList list(process::ProcessList::Mode::Plain);
  for (int listing = 0; listing < 3; ++listing) {
    if (listing == 2) {
      HKEY key = nullptr;
      if (RegOpenKeyExA(HKEY_CURRENT_USER, kOverrides, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return 3;
      RegDeleteValueA(key, "psapi");
      RegCloseKey(key);
    }
    const bool listed = process::ListProcesses(os, list);
    std::printf("result %d %lu\n", listed ? 1 : 0, static_cast<unsigned long>(list.Count()));
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  platform::Services& os = platform::RealServices();
  if (std::strcmp(argv[1], "retry") == 0) return ListWhilePsapiComesBack(os);
  auto mode = std::strcmp(argv[1], "sorted") == 0 ? process::ProcessList::Mode::Sorted
                                                   : process::ProcessList::Mode::Plain;
  std::vector<PROCESS_INFORMATION> children;
  if (argc >= 4) children = StartChildren(argv[2], std::atoi(argv[3]));

  process::ProcessList list(mode);
  bool listed = process::ListProcesses(os, list);
  std::printf("route %s\n", process::IsNt4OrLater(os) ? "psapi" : "toolhelp");
  std::printf("result %d\n", listed ? 1 : 0);
  std::printf("self %lu\n", GetCurrentProcessId());
  for (const PROCESS_INFORMATION& child : children) std::printf("child %lu\n", child.dwProcessId);
  for (std::size_t i = 0; i < list.Count(); ++i) {
    const process::ProcessEntry& entry = list.At(i);
    const platform::Text text = entry.path.empty() ? entry.ansiPath : removal::PrintedPath(os, entry.path);
    std::printf("entry %lu\t%s\n", static_cast<unsigned long>(entry.id), text.c_str());
  }
  for (const PROCESS_INFORMATION& child : children) {
    TerminateProcess(child.hProcess, 0);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  return 0;
}
