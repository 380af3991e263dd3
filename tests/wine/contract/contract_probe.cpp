// The Services contract against the real services, under Wine.
// Usage:
//   contract_probe FOLDER DRIVE [CHECK...]  runs the checks (all, or those
//       named; on 95/98/ME only those for both families; those for WOW64
//       only under it), DRIVE being the
//       root of an empty fixed drive the caller mapped ("Q:\"),
//       each in FOLDER\CHECK; prints "pass NAME" or "fail NAME: WHY" for each
//       and "checks N" at the end; exit code 0 when all passed. A check
//       that needs a link asks for it ("link LINK|TARGET") and waits for a
//       line on standard input.
//   contract_probe hold PATH none|readwrite|delete   (a helper) holds PATH;
//       with "delete" it answers each "takeback" line on its standard input
//       by clearing the file's delete disposition through its own handle
//       ("taken", or "refused STATUS")
//   contract_probe wait                               (a helper) just runs
// The helpers print "ready" and go on until their standard input closes, or
// for two minutes at most, so that a lost check leaves nothing behind.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "contract.h"
#include "standard_input_wait.h"
#include "platform/win32_services.h"
#include "wine_world.h"

namespace {

int WaitForInputToClose() {
  sweep_test::SayReadyAndWaitForInputToClose();
  return 0;
}

// NtSetInformationFile(FileDispositionInformation, {FALSE}): the mark is the
// file's, so any handle with DELETE access may clear it.
struct IoStatus {
  void* status;
  ULONG_PTR information;
};
using SetInformationFile = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
constexpr int kFileDispositionInformation = 13;

HANDLE heldForDeletion = INVALID_HANDLE_VALUE;

DWORD WINAPI AnswerTakeBacks(void*) {
  const auto set = reinterpret_cast<SetInformationFile>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtSetInformationFile")));
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::string line;
  char c = 0;
  DWORD got = 0;
  while (ReadFile(input, &c, 1, &got, nullptr) && got == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line == "takeback") {
      BOOLEAN keep = FALSE;
      IoStatus io = {};
      const LONG status = set == nullptr ? -1 : set(heldForDeletion, &io, &keep, sizeof keep, kFileDispositionInformation);
      if (status == 0) {
        std::printf("taken\n");
      } else {
        std::printf("refused %lx\n", static_cast<unsigned long>(status));
      }
      std::fflush(stdout);
    }
    line.clear();
  }
  return 0;
}

// Says ready, answers take-backs until standard input closes (two minutes at most).
int AnswerUntilInputCloses() {
  std::printf("ready\n");
  std::fflush(stdout);
  HANDLE answering = CreateThread(nullptr, 0, AnswerTakeBacks, nullptr, 0, nullptr);
  if (answering == nullptr) return 1;
  WaitForSingleObject(answering, sweep_test::kHelperTimeoutMs);
  CloseHandle(answering);
  return 0;
}

int Hold(const char* path, const char* mode) {
  DWORD access = GENERIC_WRITE;
  DWORD sharing = 0;
  if (std::strcmp(mode, "readwrite") == 0) sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (std::strcmp(mode, "delete") == 0) {
    access = DELETE;
    sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  }
  HANDLE file = CreateFileA(path, access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("error %lu\n", GetLastError());
    return 1;
  }
  heldForDeletion = file;
  int code = std::strcmp(mode, "delete") == 0 ? AnswerUntilInputCloses() : WaitForInputToClose();
  CloseHandle(file);
  return code;
}

bool Named(int argc, char** argv, const char* name) {
  if (argc <= 3) return true;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "wait") == 0) return WaitForInputToClose();
  if (argc == 4 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2], argv[3]);
  if (argc < 3) return 2;
  CreateDirectoryA(argv[1], nullptr);
  // Under WOW64 the redirection can be turned off; elsewhere it cannot.
  std::uintptr_t previous = 0;
  const bool wow64 = platform::RealServices().DisableFileSystemRedirection(previous);
  if (wow64) platform::RealServices().RevertFileSystemRedirection(previous);
  int failed = 0;
  int run = 0;
  for (const contract::Check& check : contract::Checks()) {
    if (!Named(argc, argv, check.name)) continue;
    if (platform::RealServices().Version().platformId != 2 && !check.bothFamilies) continue;
    if (check.wow64 && !wow64) continue;
    const std::string folder = std::string(argv[1]) + "\\" + check.name;
    CreateDirectoryA(folder.c_str(), nullptr);
    contract::WineWorld world(folder, argv[2]);
    contract::Expectations expect;
    check.run(platform::RealServices(), world, expect);
    ++run;
    if (expect.failures().empty()) {
      std::printf("pass %s\n", check.name);
    } else {
      ++failed;
      for (const std::string& failure : expect.failures()) {
        std::printf("fail %s: %s\n", check.name, failure.c_str());
      }
    }
    std::fflush(stdout);
  }
  std::printf("checks %d\n", run);
  return failed == 0 ? 0 : 1;
}
