// The contract's World over the in-memory fake: other programs are flags on
// a FakeFile or an added FakeProcess. Its volumes give long names 8.3 names,
// as Wine's and Windows' system volumes do, and its links to files are the
// kind Wine has (plain files, not reparse points).
#pragma once

#include "contract.h"
#include "fake/fake_services.h"

namespace contract {

class FakeWorld : public World {
 public:
  // The machine as Wine shows it: QueryFullProcessImageNameA there, the
  // Windows folder on C:.
  explicit FakeWorld(platform::FakeServices& os, Text folder) : os_(os), folder_(std::move(folder)) {
    os_.queryFullProcessImageNamePresent = true;
    os_.fs.AddFolder(os_.windowsDirectory);
  }

  Text Folder() override { return folder_; }
  void PutFile(const Text& path, const std::string& bytes) override;
  void PutProgram(const Text& path) override;
  void Append(const Text& path, const std::string& bytes) override;
  void MakeReadOnly(const Text& path) override;
  bool Exists(const Text& path) override { return os_.HasFile(path); }
  void AddSecondName(const Text& path, const Text& secondName) override;
  void PutFolder(const Text& path) override;
  void PutNamedOutsideTheCodePage(const Text& folder, bool isFolder, const std::string& bytes) override;
  void PutFileNamedExactly(const Text& folder, const platform::WideText& name, const std::string& bytes) override;
  void LinkToFolder(const Text& link, const Text& target) override;
  void LinkToFile(const Text& link, const Text& target) override;
  void PutCaseTwinFolders(const Text& path, const Text& twin) override;
  Text MappedDrive() override;
  std::unique_ptr<Other> Hold(const Text& path, Holding how) override;
  std::unique_ptr<Other> Run(const Text& path) override;
  bool KeepsWindowsRules() const override { return true; }
  void SetEnvironment(const Text& name, const char* value) override;
  void SetRegistryString(const Text& subkey, const Text& name, const std::string& bytes) override;
  void MakeRegistryLink(const Text& link, const Text& target) override;
  void CaptureStandardOutput() override;
  std::string CapturedOutput() override { return os_.outputWritten; }

 private:
  platform::FakeServices& os_;
  Text folder_;
  // The 8.3 name the file system would give a new entry at path; empty for
  // a name that is one already.
  Text ShortNameFor(const Text& path);

  std::uint32_t nextProcessId_ = 1000;
  int shortNamesGiven_ = 0;
  bool driveMapped_ = false;
};

}  // namespace contract
