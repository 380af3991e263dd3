// The contract of platform::Services: checks written once and run twice,
// natively against the in-memory fake (contract_test.cpp) and under Wine
// against the real services (tests/wine/contract). Where the fake parts from
// what Windows does, the native run fails; where a change to the real
// services parts from what the program relies on, the Wine run fails.
//
// A check arranges the system through World (the other programs and the
// machine's state, which each side provides in its own way) and then asks
// Services what it sees. Nothing here includes <windows.h>.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/services.h"

namespace contract {

using platform::Text;

// Another program at work while its object lives: one holding a file open,
// or a process running an image.
class Other {
 public:
  virtual ~Other() = default;
  // The process id of a running image; 0 for a holder.
  virtual std::uint32_t Id() const = 0;
  // Ends the process (if it still runs) and waits until it is gone; a
  // holder closes its handle.
  virtual void End() = 0;
  // A holder with DELETE access clears a delete disposition set through
  // another handle, through its own (FileDispositionInformation FALSE).
  // False where it could not.
  virtual bool TakeBackDeletion() { return false; }
};

// How another program holds a file open.
enum class Holding {
  NoSharing,               // GENERIC_WRITE, sharing nothing
  WriterSharingReadWrite,  // GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE
  DeleteAccessSharingAll,  // DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
};

// The machine the checks run on, and the other programs on it.
class World {
 public:
  virtual ~World() = default;
  // A folder of the check's own, empty: a full path, no trailing backslash.
  virtual Text Folder() = 0;
  // A new file (a new identity) with these bytes.
  virtual void PutFile(const Text& path, const std::string& bytes) = 0;
  // A program that can be started, at path.
  virtual void PutProgram(const Text& path) = 0;
  // More bytes at the end of the file, written by another program.
  virtual void Append(const Text& path, const std::string& bytes) = 0;
  virtual void MakeReadOnly(const Text& path) = 0;
  virtual bool Exists(const Text& path) = 0;
  // A second name for the file at path: a hard link.
  virtual void AddSecondName(const Text& path, const Text& secondName) = 0;
  // A new, empty folder.
  virtual void PutFolder(const Text& path) = 0;
  // In folder, a file with these bytes or (isFolder) a folder holding
  // inside.bin with them, whose name has characters outside the ANSI code
  // page. What the system lists for it is for the check to find.
  virtual void PutNamedOutsideTheCodePage(const Text& folder, bool isFolder, const std::string& bytes) = 0;
  // In folder, a file named exactly name (which Win32 paths would rewrite:
  // a trailing dot or space, a device's name), holding bytes.
  virtual void PutFileNamedExactly(const Text& folder, const platform::WideText& name, const std::string& bytes) = 0;
  // A symbolic link at link to the folder or file at target (a junction or
  // symbolic link on Windows; under Wine a Linux symbolic link, which only
  // the test's driver on the Linux side can make).
  virtual void LinkToFolder(const Text& link, const Text& target) = 0;
  // New folders at path and at twin, whose last names differ in case alone,
  // side by side as a case-sensitive folder holds them (under Wine a Linux
  // folder, which only the test's driver on the Linux side can make).
  virtual void PutCaseTwinFolders(const Text& path, const Text& twin) = 0;
  virtual void LinkToFile(const Text& link, const Text& target) = 0;
  // The root ("Q:\") of a fixed drive the test mapped to a folder of its
  // own, empty when the checks begin.
  virtual Text MappedDrive() = 0;
  virtual std::unique_ptr<Other> Hold(const Text& path, Holding how) = 0;
  // A process of the program at path, running (its image readable) on return.
  virtual std::unique_ptr<Other> Run(const Text& path) = 0;
  // Whether this side keeps Windows' documented rules where Wine 8 parts
  // from them (the fake does, Wine does not): a check holds such a side to
  // Windows' reading and says what Wine does instead.
  virtual bool KeepsWindowsRules() const = 0;
  // The calling process's environment; nullptr removes the variable.
  virtual void SetEnvironment(const Text& name, const char* value) = 0;
  // A REG_SZ value under HKEY_LOCAL_MACHINE whose data are exactly bytes.
  virtual void SetRegistryString(const Text& subkey, const Text& name, const std::string& bytes) = 0;
  // A registry link at link (under HKEY_LOCAL_MACHINE, its parent there)
  // leading to target there, as REG_OPTION_CREATE_LINK and a
  // SymbolicLinkValue make one.
  virtual void MakeRegistryLink(const Text& link, const Text& target) = 0;
  // From now on GetStandardOutput gives a fresh file ...
  virtual void CaptureStandardOutput() = 0;
  // ... and this gives back what reached it (and the standard output as it was).
  virtual std::string CapturedOutput() = 0;
};

// What one check found wrong.
class Expectations {
 public:
  void That(bool ok, const char* what, int line) {
    if (!ok) failures_.push_back("line " + std::to_string(line) + ": " + what);
  }
  template <typename A, typename B>
  void Equal(const A& actual, const B& expected, const char* what, int line) {
    if (actual == expected) return;
    std::ostringstream text;
    text << "line " << line << ": " << what << ": got \"" << actual << "\", expected \"" << expected
         << "\"";
    failures_.push_back(text.str());
  }
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  std::vector<std::string> failures_;
};

#define CONTRACT_EXPECT(e, condition) (e).That((condition), #condition, __LINE__)
#define CONTRACT_EXPECT_EQ(e, actual, expected) \
  (e).Equal((actual), (expected), #actual " == " #expected, __LINE__)

struct Check {
  const char* name;
  void (*run)(platform::Services& os, World& world, Expectations& expect);
  // Run on 95/98/ME too; the others need the NT family (DELETE access,
  // PSAPI, identities).
  bool bothFamilies = false;
  // Run only where the program runs under WOW64: natively against the fake
  // set to it, under Wine in a 64-bit prefix.
  bool wow64 = false;
  // Run natively with the fake's POSIX deletion on too (10 1709 and later),
  // whose branch only Windows takes: Wine refuses that class.
  bool posixToo = false;
  // Run against the fake as NT 4.0 and 2000 too, whose rules only Windows
  // shows (Wine answers as its default version whatever it claims).
  bool olderNtToo = false;
};

// Where a check runs besides the NT family's own run, for CONTRACT_CHECK.
enum RunsOn : unsigned {
  kNtFamily = 0,
  kBothFamilies = 1u << 0,
  kWow64Only = 1u << 1,
  kPosixToo = 1u << 2,
  kOlderNtToo = 1u << 3,
};

// Every check, in the order of their definitions; names are unique.
const std::vector<Check>& Checks();

// The checks as CONTRACT_CHECK defines them.
inline std::vector<Check>& Registered() {
  static std::vector<Check> checks;
  return checks;
}
inline bool Register(const char* name, void (*run)(platform::Services&, World&, Expectations&), unsigned runs) {
  Check check{name, run};
  check.bothFamilies = (runs & kBothFamilies) != 0;
  check.wow64 = (runs & kWow64Only) != 0;
  check.posixToo = (runs & kPosixToo) != 0;
  check.olderNtToo = (runs & kOlderNtToo) != 0;
  Registered().push_back(check);
  return true;
}

// Defines a check and enters it in Checks(), where it stands: a new check is
// written in one place. runs: kNtFamily or RunsOn flags.
#define CONTRACT_CHECK(name, runs)                                                             \
  void name([[maybe_unused]] platform::Services& os, [[maybe_unused]] World& world,         \
            [[maybe_unused]] Expectations& expect);                                          \
  [[maybe_unused]] const bool name##IsRegistered = ::contract::Register(#name, name, (runs)); \
  void name([[maybe_unused]] platform::Services& os, [[maybe_unused]] World& world,         \
            [[maybe_unused]] Expectations& expect)

}  // namespace contract
