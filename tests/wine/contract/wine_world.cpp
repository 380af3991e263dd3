#include "wine_world.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace contract {

namespace {

// A helper process with a pipe on its standard input (closed to end it) and
// one on its standard output (its "ready" line).
class Helper : public Other {
 public:
  Helper(const Text& image, const Text& arguments) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    if (!CreatePipe(&childInput, &input_, &inherit, 0)) return;
    if (!CreatePipe(&output_, &childOutput, &inherit, 0)) return;
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childOutput;
    std::string commandLine = "\"" + image + "\" " + arguments;
    if (CreateProcessA(image.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &info_)) {
      CloseHandle(info_.hThread);
      info_.hThread = nullptr;
    }
    CloseHandle(childInput);
    CloseHandle(childOutput);
    ReadyLine();
  }

  ~Helper() override {
    End();
    if (output_ != nullptr) CloseHandle(output_);
  }

  std::uint32_t Id() const override { return info_.dwProcessId; }

  // A holder started with "delete" answers a "takeback" line.
  bool TakeBackDeletion() override {
    DWORD written = 0;
    if (input_ == nullptr || !WriteFile(input_, "takeback\n", 9, &written, nullptr) || written != 9) return false;
    return Line() == "taken";
  }

  void End() override {
    if (input_ != nullptr) {
      CloseHandle(input_);
      input_ = nullptr;
    }
    if (info_.hProcess != nullptr) {
      if (WaitForSingleObject(info_.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(info_.hProcess, 1);
        WaitForSingleObject(info_.hProcess, 10000);
      }
      CloseHandle(info_.hProcess);
      info_.hProcess = nullptr;
    }
  }

 private:
  void ReadyLine() {
    const std::string line = Line();
    if (line.rfind("ready", 0) != 0) std::fprintf(stderr, "helper not ready: %s\n", line.c_str());
  }

  std::string Line() {
    std::string line;
    char c = 0;
    DWORD got = 0;
    while (output_ != nullptr && ReadFile(output_, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
      if (c != '\r') line += c;
    }
    return line;
  }

  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  PROCESS_INFORMATION info_ = {};
};

Text OwnImage() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

void Write(const Text& path, DWORD access, DWORD disposition, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot write %s: %lu\n", path.c_str(), GetLastError());
    return;
  }
  DWORD written = 0;
  if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

void WineWorld::PutFile(const Text& path, const std::string& bytes) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  Write(path, GENERIC_WRITE, CREATE_ALWAYS, bytes);
}

void WineWorld::PutProgram(const Text& path) { CopyFileA(OwnImage().c_str(), path.c_str(), FALSE); }

void WineWorld::Append(const Text& path, const std::string& bytes) {
  Write(path, FILE_APPEND_DATA, OPEN_EXISTING, bytes);
}

void WineWorld::MakeReadOnly(const Text& path) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
}

bool WineWorld::Exists(const Text& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void WineWorld::AddSecondName(const Text& path, const Text& secondName) {
  if (!CreateHardLinkA(secondName.c_str(), path.c_str(), nullptr)) {
    std::fprintf(stderr, "no hard link %s: %lu\n", secondName.c_str(), GetLastError());
  }
}

void WineWorld::PutFolder(const Text& path) {
  if (!CreateDirectoryA(path.c_str(), nullptr)) {
    std::fprintf(stderr, "no folder %s: %lu\n", path.c_str(), GetLastError());
  }
}

namespace {

std::wstring Wide(const Text& text) {
  std::wstring wide(text.size() + 1, L'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
  wide.resize(length > 0 ? length - 1 : 0);
  return wide;
}

// Asks the driver to make what a Windows program cannot ("link A|B", "twins A|B").
void AskForLink(const Text& link, const Text& target, const char* what = "link") {
  std::printf("%s %s|%s\n", what, link.c_str(), target.c_str());
  std::fflush(stdout);
  std::string answer;
  char c = 0;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr) && got == 1 && c != '\n') answer += c;
  if (answer.rfind("linked", 0) != 0) std::fprintf(stderr, "no link %s: %s\n", link.c_str(), answer.c_str());
}

}  // namespace

// Two CJK characters, which no ANSI code page of a western Windows holds
// and none maps to a look-alike.
void WineWorld::PutNamedOutsideTheCodePage(const Text& folder, bool isFolder, const std::string& bytes) {
  const std::wstring foreign = Wide(folder) + L"\\\u4e2d\u6587";
  std::wstring file = foreign + L".bin";
  if (isFolder) {
    if (!CreateDirectoryW(foreign.c_str(), nullptr)) std::fprintf(stderr, "no folder: %lu\n", GetLastError());
    file = foreign + L"\\inside.bin";
  }
  HANDLE created = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "no foreign file: %lu\n", GetLastError());
    return;
  }
  DWORD written = 0;
  WriteFile(created, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(created);
}

// Through "\\?\", which Win32 passes on unchanged.
void WineWorld::PutFileNamedExactly(const Text& folder, const platform::WideText& name, const std::string& bytes) {
  const std::wstring path = L"\\\\?\\" + Wide(folder) + L"\\" + std::wstring(name.begin(), name.end());
  HANDLE created = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (created == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "no file named exactly: %lu\n", GetLastError());
    return;
  }
  DWORD written = 0;
  WriteFile(created, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(created);
}

void WineWorld::LinkToFolder(const Text& link, const Text& target) { AskForLink(link, target); }

void WineWorld::LinkToFile(const Text& link, const Text& target) { AskForLink(link, target); }

void WineWorld::PutCaseTwinFolders(const Text& path, const Text& twin) { AskForLink(path, twin, "twins"); }

std::unique_ptr<Other> WineWorld::Hold(const Text& path, Holding how) {
  const char* mode = how == Holding::NoSharing                ? "none"
                     : how == Holding::WriterSharingReadWrite ? "readwrite"
                                                              : "delete";
  return std::make_unique<Helper>(OwnImage(), "hold \"" + path + "\" " + mode);
}

std::unique_ptr<Other> WineWorld::Run(const Text& path) {
  return std::make_unique<Helper>(path, "wait");
}

void WineWorld::SetEnvironment(const Text& name, const char* value) {
  SetEnvironmentVariableA(name.c_str(), value);
}

void WineWorld::SetRegistryString(const Text& subkey, const Text& name, const std::string& bytes) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    std::fprintf(stderr, "cannot create key %s\n", subkey.c_str());
    return;
  }
  RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                 static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
}

void WineWorld::MakeRegistryLink(const Text& link, const Text& target) {
  const std::wstring wideLink(link.begin(), link.end());
  const std::wstring path = L"\\Registry\\Machine\\" + std::wstring(target.begin(), target.end());
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, wideLink.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    std::fprintf(stderr, "cannot create link %s\n", link.c_str());
    return;
  }
  RegSetValueExW(key, L"SymbolicLinkValue", 0, REG_LINK, reinterpret_cast<const BYTE*>(path.data()),
                 static_cast<DWORD>(path.size() * sizeof(wchar_t)));
  RegCloseKey(key);
}

void WineWorld::CaptureStandardOutput() {
  const Text path = folder_ + "\\standard-output.bin";
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  captured_ = file;
  savedOutput_ = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, file);
}

std::string WineWorld::CapturedOutput() {
  if (captured_ == nullptr) return {};
  SetStdHandle(STD_OUTPUT_HANDLE, savedOutput_);
  HANDLE file = captured_;
  captured_ = nullptr;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got != 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

}  // namespace contract
