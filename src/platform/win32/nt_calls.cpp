#include "platform/win32/nt_calls.h"

#include "platform/win32/code_page.h"

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// A DLL loaded by its full path in the system folder. A bare name would be
// searched for in the exe's own folder first, where a standard user may have
// put a DLL of the same name; this program runs elevated.
HMODULE LoadSystemLibrary(const char* name) {
  char path[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length + 1 + std::strlen(name) >= MAX_PATH) return nullptr;
  path[length] = '\\';
  std::strcpy(path + length + 1, name);
  return LoadLibraryA(path);
}

// `name` in `module`; null when the module is missing or lacks it.
template <typename Function>
Function FindCall(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  // Through void (*)() so GCC accepts the change of function type.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The rows of module, from its handle in bound.
void BindRows(EntryPoints& bound, Module module) {
  const HMODULE handle = bound.modules[module];
#define SWEEP_ENTRY_POINT(rowModule, name, type) \
  if (rowModule == module) bound.name = FindCall<type>(handle, #name);
#include "platform/win32/entry_points.h"
}

}  // namespace

EntryPoints BindEntryPoints() {
  EntryPoints bound;
  bound.modules[kNtdll] = GetModuleHandleA("ntdll.dll");
  bound.modules[kKernel32] = GetModuleHandleA("kernel32.dll");
  bound.modules[kAdvapi32] = GetModuleHandleA("advapi32.dll");
  bound.modules[kUser32] = GetModuleHandleA("user32.dll");
  for (const Module module : {kNtdll, kKernel32, kAdvapi32, kUser32}) BindRows(bound, module);
  return bound;
}

bool BindPsapi(EntryPoints& bound) {
  if (bound.modules[kPsapi] != nullptr) return true;
  const HMODULE loaded = LoadSystemLibrary("PSAPI.DLL");
  if (reinterpret_cast<std::uintptr_t>(loaded) < 32) return false;
  bound.modules[kPsapi] = loaded;
  BindRows(bound, kPsapi);
  return true;
}

}  // namespace platform
