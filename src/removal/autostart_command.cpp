#include "removal/autostart_command.h"

#include "platform/ascii_text.h"
#include "platform/path_text.h"

namespace removal {

using platform::Text;

bool ValueText(std::uint32_t type, const std::string& data, Text& text) {
  if (type != platform::kRegSz && type != platform::kRegExpandSz) return false;
  std::string bytes = data;
  if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  if (bytes.find('\0') != std::string::npos) return false;
  text = bytes;
  return true;
}

namespace {

// The folder a variable's name stands for; nullptr for any other variable.
const Text* FolderOf(const Text& name, const SystemFolders& folders) {
  const Text upper = platform::AsciiUpper(name);
  if (upper == "SYSTEMROOT" || upper == "WINDIR") return &folders.windows;
  if (upper == "PROGRAMFILES") return &folders.programFiles;
  if (upper == "PROGRAMFILES(X86)") return &folders.programFilesX86;
  if (upper == "COMMONPROGRAMFILES") return &folders.commonFiles;
  return nullptr;
}

// CreateProcess adds ".exe" where the file's name has no extension.
Text WithExtension(const Text& path) {
  const std::size_t name = path.rfind('\\');
  const std::size_t dot = path.rfind('.');
  if (dot != Text::npos && (name == Text::npos || dot > name)) return path;
  return path + ".exe";
}

// A program named by a full path, with a name after its last backslash.
bool NamesAProgram(const Text& path) { return platform::IsFullPath(path) && path.back() != '\\'; }

}  // namespace

bool ExpandSystemFolders(const Text& text, const SystemFolders& folders, Text& expanded) {
  Text out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    const std::size_t close = text.find('%', i + 1);
    if (close == Text::npos) return false;
    const Text* folder = FolderOf(text.substr(i + 1, close - i - 1), folders);
    if (folder == nullptr || folder->empty()) return false;
    out += *folder;
    i = close + 1;
  }
  expanded = out;
  return true;
}

std::vector<Text> ProgramCandidates(const Text& command) {
  std::size_t start = 0;
  while (start < command.size() && (command[start] == ' ' || command[start] == '\t')) ++start;
  std::vector<Text> candidates;
  if (start < command.size() && command[start] == '"') {
    const std::size_t close = command.find('"', start + 1);
    if (close == Text::npos) return candidates;
    const Text path = command.substr(start + 1, close - start - 1);
    if (NamesAProgram(path)) candidates.push_back(WithExtension(path));
    return candidates;
  }
  // The command line ends its first part at a tab as at a space.
  std::size_t end = command.find_first_of("\t", start);
  const Text line = command.substr(start, end == Text::npos ? Text::npos : end - start);
  for (std::size_t space = line.find(' '); ; space = line.find(' ', space + 1)) {
    const Text path = line.substr(0, space);
    if (!path.empty() && path.back() != ' ' && NamesAProgram(path)) candidates.push_back(WithExtension(path));
    if (space == Text::npos) break;
  }
  // A bare name anywhere in the list (its first part not a full path) is
  // found through the search path: not ours to judge.
  if (!candidates.empty() && !platform::IsFullPath(line.substr(0, line.find(' ')))) candidates.clear();
  return candidates;
}

}  // namespace removal
