// Standard output and the desktop: message boxes, the window station and
// the program's windows.
// The rows of calls.h's "Output and the desktop", in its order.
#include "platform/win32/services_class.h"
#include "platform/win32_windows.h"

namespace platform {

Handle Win32Services::GetStandardOutput() { return FromWin(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool Win32Services::WriteFile(Handle file, const char* bytes, std::uint32_t size, std::uint32_t& written) {
  // Windows 95/98 need the count's address whenever the write is not overlapped.
  DWORD count = 0;
  const BOOL wrote = ::WriteFile(ToWin(file), bytes, size, &count, nullptr);
  written = count;
  return wrote != FALSE;
}

int Win32Services::MessageBox(const Text& text, const Text& title, std::uint32_t style) {
  // c_str() of an empty title is "", never NULL: the title bar stays blank.
  return MessageBoxA(nullptr, text.c_str(), title.c_str(), style);
}

Handle Win32Services::GetProcessWindowStation() {
  windowStation_.Bind();
  if (windowStation_.processWindowStation == nullptr) return kNoHandle;
  return FromWin(windowStation_.processWindowStation());
}

bool Win32Services::GetUserObjectInformation(Handle object, std::uint32_t& flags) {
  windowStation_.Bind();
  if (windowStation_.userObjectInformation == nullptr) return false;
  USEROBJECTFLAGS info = {};
  DWORD needed = 0;
  if (!windowStation_.userObjectInformation(ToWin(object), UOI_FLAGS, &info, sizeof info, &needed)) return false;
  flags = info.dwFlags;
  return true;
}

Handle Win32Services::CreateProgressWindow(const Text& title) {
  return reinterpret_cast<Handle>(CreateProgressDialog(title));
}

bool Win32Services::SetProgressWindowTexts(Handle window, const Text& folder, const Text& counts,
                                           std::uint32_t position) {
  SetProgressDialogTexts(reinterpret_cast<HWND>(window), folder, counts, position, kProgressRange);
  return true;
}

bool Win32Services::PeekProgressMessages(Handle window) { return PumpProgressDialog(reinterpret_cast<HWND>(window)); }

bool Win32Services::DestroyProgressWindow(Handle window) {
  return DestroyProgressDialog(reinterpret_cast<HWND>(window));
}

std::uint32_t Win32Services::GetWorkAreaLines() { return WorkAreaLines(); }

int Win32Services::ShowReportWindow(const Text& text, const Text& title) { return ShowReportDialog(text, title); }

}  // namespace platform
