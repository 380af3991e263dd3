// libgcc and the mingw-w64 runtime call three wide-character kernel32
// functions that Windows 95/98/ME provide only as stubs (there they need the
// Layer for Unicode). Defining their import slots here, as pointers to ANSI
// equivalents, keeps them out of the exe's import table: the linker takes
// these definitions and never pulls the kernel32 import entries.
//
// This file must be linked as an object, not from an archive: the references
// come from libraries searched after ours.
#include <windows.h>

namespace {

// The callers only ever pass short ASCII names ("msvcrt.dll") or none.
bool NarrowAsciiName(LPCWSTR wide, char (&narrow)[MAX_PATH]) {
  for (int i = 0; i < MAX_PATH; ++i) {
    if (wide[i] >= 0x80) break;
    narrow[i] = static_cast<char>(wide[i]);
    if (wide[i] == 0) return true;
  }
  SetLastError(ERROR_INVALID_NAME);
  return false;
}

HANDLE WINAPI CreateSemaphoreAnsi(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum,
                                  LPCWSTR name) {
  char narrow[MAX_PATH];
  if (name != nullptr && !NarrowAsciiName(name, narrow)) return nullptr;
  return CreateSemaphoreA(attributes, initial, maximum, name != nullptr ? narrow : nullptr);
}

HMODULE WINAPI GetModuleHandleAnsi(LPCWSTR name) {
  char narrow[MAX_PATH];
  if (name != nullptr && !NarrowAsciiName(name, narrow)) return nullptr;
  return GetModuleHandleA(name != nullptr ? narrow : nullptr);
}

HMODULE WINAPI LoadLibraryAnsi(LPCWSTR name) {
  char narrow[MAX_PATH];
  if (name == nullptr || !NarrowAsciiName(name, narrow)) return nullptr;
  return LoadLibraryA(narrow);
}

}  // namespace

// The import slots' own symbol names (stdcall decoration: argument bytes).
extern "C" {
__attribute__((used)) decltype(&CreateSemaphoreAnsi) importCreateSemaphoreW
    asm("__imp__CreateSemaphoreW@16") = CreateSemaphoreAnsi;
__attribute__((used)) decltype(&GetModuleHandleAnsi) importGetModuleHandleW
    asm("__imp__GetModuleHandleW@4") = GetModuleHandleAnsi;
__attribute__((used)) decltype(&LoadLibraryAnsi) importLoadLibraryW
    asm("__imp__LoadLibraryW@4") = LoadLibraryAnsi;
}
