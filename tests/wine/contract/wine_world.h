// The contract's World on a real Windows (here: Wine): files through the
// Win32 calls, other programs as helper processes (contract_probe itself,
// started with "hold" or "wait"). Links are Linux symbolic links, which
// only the driver on the Linux side can make: the probe asks it on its
// standard output ("link LINK TARGET") and waits for its answer on its
// standard input.
#pragma once

#include "contract.h"

namespace contract {

class WineWorld : public World {
 public:
  // drive: the root of the fixed drive the test's driver mapped ("Q:\\").
  WineWorld(Text folder, Text drive) : folder_(std::move(folder)), drive_(std::move(drive)) {}

  Text Folder() override { return folder_; }
  void PutFile(const Text& path, const std::string& bytes) override;
  void PutProgram(const Text& path) override;
  void Append(const Text& path, const std::string& bytes) override;
  void MakeReadOnly(const Text& path) override;
  bool Exists(const Text& path) override;
  void AddSecondName(const Text& path, const Text& secondName) override;
  void PutFolder(const Text& path) override;
  void PutNamedOutsideTheCodePage(const Text& folder, bool isFolder, const std::string& bytes) override;
  void PutFileNamedExactly(const Text& folder, const platform::WideText& name, const std::string& bytes) override;
  void LinkToFolder(const Text& link, const Text& target) override;
  void LinkToFile(const Text& link, const Text& target) override;
  void PutCaseTwinFolders(const Text& path, const Text& twin) override;
  Text MappedDrive() override { return drive_; }
  std::unique_ptr<Other> Hold(const Text& path, Holding how) override;
  std::unique_ptr<Other> Run(const Text& path) override;
  bool KeepsWindowsRules() const override { return false; }
  void SetEnvironment(const Text& name, const char* value) override;
  void SetRegistryString(const Text& subkey, const Text& name, const std::string& bytes) override;
  void MakeRegistryLink(const Text& link, const Text& target) override;
  void CaptureStandardOutput() override;
  std::string CapturedOutput() override;

 private:
  Text folder_;
  Text drive_;
  void* captured_ = nullptr;        // HANDLE of the file standing in for standard output
  void* savedOutput_ = nullptr;     // HANDLE of the standard output before it
};

}  // namespace contract
