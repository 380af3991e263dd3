#include <cstdio>

#include "fake_world.h"

#include "platform/ascii_text.h"

namespace contract {

namespace {

class FakeHolder : public Other {
 public:
  FakeHolder(platform::FakeServices& os, Text path, bool platform::FakeFile::*flag)
      : os_(os), path_(std::move(path)), flag_(flag) {
    if (platform::FakeFile* file = os_.FindFile(path_)) file->*flag_ = true;
  }
  ~FakeHolder() override { End(); }
  std::uint32_t Id() const override { return 0; }
  void End() override {
    if (ended_) return;
    ended_ = true;
    os_.OtherProgramLetGo(path_);
  }
  bool TakeBackDeletion() override { return !ended_ && os_.TakeBackDeletion(path_); }

 private:
  platform::FakeServices& os_;
  Text path_;
  bool platform::FakeFile::*flag_;
  bool ended_ = false;
};

class FakeRunning : public Other {
 public:
  FakeRunning(platform::FakeServices& os, std::uint32_t id) : os_(os), id_(id) {}
  ~FakeRunning() override { End(); }
  std::uint32_t Id() const override { return id_; }
  void End() override {
    if (platform::FakeProcess* process = os_.FindProcess(id_)) process->running = false;
  }

 private:
  platform::FakeServices& os_;
  std::uint32_t id_;
};

}  // namespace

Text FakeWorld::ShortNameFor(const Text& path) {
  Text name = platform::AsciiUpper(path.substr(path.rfind('\\') + 1));
  // A character the code page lacks ({U+XXXX} in the fake) is a '?' here, as listed.
  for (std::size_t at = name.find("{U+"); at != Text::npos; at = name.find("{U+", at)) {
    name.replace(at, name.find('}', at) + 1 - at, "?");
  }
  const std::size_t dot = name.rfind('.');
  const Text base = name.substr(0, dot);
  const Text extension = dot == Text::npos ? Text() : name.substr(dot + 1);
  const bool plain = name.find_first_of(" ?*+,;=[]") == Text::npos && name.find('.') == dot;
  if (plain && !base.empty() && base.size() <= 8 && extension.size() <= 3) return Text();
  Text shortBase;
  for (char c : base) {
    if (c == ' ' || c == '.') continue;
    shortBase += c == '?' ? '_' : c;
  }
  const Text tail = "~" + std::to_string(++shortNamesGiven_);
  shortBase = shortBase.substr(0, 8 - tail.size()) + tail;
  return extension.empty() ? shortBase : shortBase + "." + extension.substr(0, 3);
}

void FakeWorld::PutFile(const Text& path, const std::string& bytes) {
  os_.AddFile(path, bytes).shortName = ShortNameFor(path);
}

void FakeWorld::PutFolder(const Text& path) { os_.fs.AddFolder(path).shortName = ShortNameFor(path); }

// Two CJK characters, which the ANSI calls show as "??".
void FakeWorld::PutNamedOutsideTheCodePage(const Text& folder, bool isFolder, const std::string& bytes) {
  const Text foreign = folder + "\\{U+4E2D}{U+6587}";
  if (isFolder) {
    PutFolder(foreign);
    PutFile(foreign + "\\inside.bin", bytes);
  } else {
    PutFile(foreign + ".bin", bytes);
  }
}

void FakeWorld::PutFileNamedExactly(const Text& folder, const platform::WideText& name, const std::string& bytes) {
  // The fake keeps a character its code page lacks as {U+XXXX}.
  Text narrow;
  for (char16_t c : name) {
    char notation[16];
    std::snprintf(notation, sizeof notation, "{U+%04X}", static_cast<unsigned>(c));
    narrow += c < 0x100 ? Text(1, static_cast<char>(c)) : Text(notation);
  }
  os_.AddFile(folder + "\\" + narrow, bytes);
}

void FakeWorld::LinkToFolder(const Text& link, const Text& target) {
  os_.fs.AddFolderLink(link, target, true).shortName = ShortNameFor(link);
}

void FakeWorld::PutCaseTwinFolders(const Text& path, const Text& twin) {
  os_.fs.AddFolder(path);
  os_.fs.AddCaseTwinFolder(twin);
}

void FakeWorld::LinkToFile(const Text& link, const Text& target) {
  os_.fs.AddFileLink(link, target, false).shortName = ShortNameFor(link);
}

Text FakeWorld::MappedDrive() {
  if (!driveMapped_) os_.fs.AddDrive('Q', platform::kDriveFixed, 0x0DD51DE5);
  driveMapped_ = true;
  return "Q:\\";
}

void FakeWorld::PutProgram(const Text& path) { os_.AddFile(path, "MZ a program"); }

void FakeWorld::Append(const Text& path, const std::string& bytes) {
  os_.FindFile(path)->contents += bytes;
}

void FakeWorld::MakeReadOnly(const Text& path) { os_.FindFile(path)->readOnly = true; }

void FakeWorld::AddSecondName(const Text& path, const Text& secondName) {
  os_.fs.AddSecondName(path, secondName, ShortNameFor(secondName));
}

std::unique_ptr<Other> FakeWorld::Hold(const Text& path, Holding how) {
  bool platform::FakeFile::*flag = &platform::FakeFile::lockedByOther;
  if (how == Holding::WriterSharingReadWrite) flag = &platform::FakeFile::heldWithoutDeleteSharing;
  if (how == Holding::DeleteAccessSharingAll) flag = &platform::FakeFile::heldWithDeleteAccess;
  return std::make_unique<FakeHolder>(os_, path, flag);
}

std::unique_ptr<Other> FakeWorld::Run(const Text& path) {
  const std::uint32_t id = nextProcessId_;
  nextProcessId_ += 4;
  // ToolHelp32 names it as the NT family does.
  os_.AddProcess(id, path).exeFile = path.substr(path.rfind('\\') + 1);
  return std::make_unique<FakeRunning>(os_, id);
}

void FakeWorld::SetEnvironment(const Text& name, const char* value) {
  if (value == nullptr) {
    os_.RemoveEnv(name);
  } else {
    os_.SetEnv(name, value);
  }
}

void FakeWorld::SetRegistryString(const Text& subkey, const Text& name, const std::string& bytes) {
  os_.SetRegistryBytes(subkey, name, bytes, platform::kRegSz);
}

void FakeWorld::MakeRegistryLink(const Text& link, const Text& target) { os_.AddRegistryLink(link, target); }

void FakeWorld::CaptureStandardOutput() {
  os_.standardOutput = platform::kFakeStandardOutput;
  os_.outputWritten.clear();
}

}  // namespace contract
