// How an autostart value's data is read: its text, the system's folders
// filled in, and the paths CreateProcess would try.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "removal/autostart_command.h"

namespace {

using removal::ExpandSystemFolders;
using removal::ProgramCandidates;
using removal::SystemFolders;
using removal::ValueText;

const SystemFolders kFolders{"C:\\WINDOWS", "C:\\Program Files", "C:\\Program Files (x86)",
                             "C:\\Program Files\\Common Files"};

TEST(AutostartValueText, OnlyWholeTextOfAStringValueIsRead) {
  struct Case {
    const char* what;
    std::uint32_t type;
    std::string data;
    bool text;
    std::string expected;
  };
  const Case cases[] = {
      {"REG_SZ with its NUL", platform::kRegSz, std::string("C:\\A.EXE\0", 9), true, "C:\\A.EXE"},
      {"REG_SZ without a NUL", platform::kRegSz, "C:\\A.EXE", true, "C:\\A.EXE"},
      {"REG_EXPAND_SZ", platform::kRegExpandSz, std::string("%WINDIR%\\A.EXE\0", 15), true, "%WINDIR%\\A.EXE"},
      {"a NUL inside cuts it: left alone", platform::kRegSz, std::string("C:\\A.EXE\0C:\\B.EXE\0", 18), false, ""},
      {"REG_BINARY", 3, "C:\\A.EXE", false, ""},
      {"REG_MULTI_SZ", 7, std::string("C:\\A.EXE\0\0", 10), false, ""},
      {"REG_DWORD", platform::kRegDword, std::string("\1\0\0\0", 4), false, ""},
  };
  for (const Case& c : cases) {
    std::string text = "untouched";
    EXPECT_EQ(ValueText(c.type, c.data, text), c.text) << c.what;
    if (c.text) EXPECT_EQ(text, c.expected) << c.what;
  }
}

TEST(AutostartExpansion, OnlyTheSystemsFoldersAreFilledIn) {
  struct Case {
    const char* text;
    bool expands;
    const char* expected;
  };
  const Case cases[] = {
      {"%SystemRoot%\\IEXPLORER.EXE", true, "C:\\WINDOWS\\IEXPLORER.EXE"},
      {"%windir%\\system32\\kazaa.exe /s", true, "C:\\WINDOWS\\system32\\kazaa.exe /s"},
      {"\"%ProgramFiles%\\DirectX\\DIRECTX.EXE\"", true, "\"C:\\Program Files\\DirectX\\DIRECTX.EXE\""},
      {"%ProgramFiles(x86)%\\A.EXE", true, "C:\\Program Files (x86)\\A.EXE"},
      {"%CommonProgramFiles%\\System\\SYSTEEM.EXE", true, "C:\\Program Files\\Common Files\\System\\SYSTEEM.EXE"},
      {"C:\\A.EXE", true, "C:\\A.EXE"},
      // Another user's folder, or any variable of the caller's: left alone.
      {"%APPDATA%\\IEXPLORER.EXE", false, ""},
      {"%SystemRoot%\\%USERNAME%.EXE", false, ""},
      {"%TEMP%\\A.EXE", false, ""},
      {"C:\\100%\\A.EXE", false, ""},
      {"%%\\A.EXE", false, ""},
  };
  for (const Case& c : cases) {
    std::string expanded = "untouched";
    EXPECT_EQ(ExpandSystemFolders(c.text, kFolders, expanded), c.expands) << c.text;
    if (c.expands) EXPECT_EQ(expanded, c.expected) << c.text;
  }
}

TEST(AutostartExpansion, AFolderTheSystemDidNotNameLeavesTheValueAlone) {
  SystemFolders folders = kFolders;
  folders.programFilesX86.clear();
  std::string expanded;
  EXPECT_FALSE(ExpandSystemFolders("%ProgramFiles(x86)%\\A.EXE", folders, expanded));
  EXPECT_TRUE(ExpandSystemFolders("%ProgramFiles%\\A.EXE", folders, expanded));
}

TEST(AutostartCandidates, ThePathsCreateProcessWouldTryInItsOrder) {
  struct Case {
    const char* command;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"C:\\WINDOWS\\IEXPLORER.EXE", {"C:\\WINDOWS\\IEXPLORER.EXE"}},
      {"\"C:\\WINDOWS\\IEXPLORER.EXE\" /start", {"C:\\WINDOWS\\IEXPLORER.EXE"}},
      {"  \"C:\\Program Files\\DirectX\\DIRECTX.EXE\"", {"C:\\Program Files\\DirectX\\DIRECTX.EXE"}},
      {"\"C:\\WINDOWS\\IEXPLORER\"", {"C:\\WINDOWS\\IEXPLORER.exe"}},
      {"C:\\WINDOWS\\IEXPLORER", {"C:\\WINDOWS\\IEXPLORER.exe"}},
      {"C:\\WINDOWS\\IEXPLORER.EXE -a -b", {"C:\\WINDOWS\\IEXPLORER.EXE", "C:\\WINDOWS\\IEXPLORER.EXE -a",
                                             "C:\\WINDOWS\\IEXPLORER.EXE -a -b"}},
      {"C:\\Program Files\\DirectX\\DIRECTX.EXE",
       {"C:\\Program.exe", "C:\\Program Files\\DirectX\\DIRECTX.EXE"}},
      // The extension is the last part's: a dot in a folder's name is none.
      {"C:\\My.Tools\\RUN", {"C:\\My.Tools\\RUN.exe"}},
      // Bare names are found through the search path; relative paths
      // through the current folder: neither is judged.
      {"IEXPLORER.EXE", {}},
      {"\"IEXPLORER.EXE\" /x", {}},
      {"WINDOWS\\IEXPLORER.EXE", {}},
      {"rundll32.exe C:\\WINDOWS\\IEXPLORER.EXE", {}},
      {"\"C:\\WINDOWS\\IEXPLORER.EXE", {}},
      {"\"C:\\WINDOWS\\\"", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgramCandidates(c.command), c.expected) << c.command;
}

}  // namespace
