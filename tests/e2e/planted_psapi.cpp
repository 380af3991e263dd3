// Test-only: a PSAPI.dll that a standard user might plant beside the exe.
// Loading it leaves a note in its own folder (planted-psapi.loaded, naming
// the process that loaded it), and its process list is empty, so a sweep that used it
// would find no running threat.
#include <windows.h>

#include <cstring>

namespace {

void NoteLoading(HMODULE self) {
  char note[MAX_PATH + 16] = {};
  DWORD length = GetModuleFileNameA(self, note, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  char* name = std::strrchr(note, '\\');
  if (name == nullptr) return;
  std::strcpy(name + 1, "planted-psapi.loaded");
  HANDLE file = CreateFileA(note, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  char loader[MAX_PATH + 2] = {};
  DWORD written = 0;
  length = GetModuleFileNameA(nullptr, loader, MAX_PATH);
  loader[length++] = '\n';
  WriteFile(file, loader, length, &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) NoteLoading(self);
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI EnumProcesses(DWORD*, DWORD, DWORD* bytesReturned) {
  *bytesReturned = 0;
  return TRUE;
}

__declspec(dllexport) DWORD WINAPI GetModuleFileNameExA(HANDLE, HMODULE, LPSTR, DWORD) {
  return 0;
}

__declspec(dllexport) DWORD WINAPI GetModuleFileNameExW(HANDLE, HMODULE, LPWSTR, DWORD) {
  return 0;
}

}  // extern "C"
