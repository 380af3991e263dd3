// The walk of the fixed drives and the full scan on random trees of the fake
// file system, against a plain reference walk of the same tree.
//
// The input builds the tree, one operation after another, each an opcode
// byte (modulo 6) and its arguments; missing bytes read as 0:
//   0  folder: parent folder, name kind
//   1  file: parent folder, contents kind, attributes kind, name kind
//   2  junction (a reparse point): parent folder, target folder (or one outside every drive)
//   3  a folder showing one of its own ancestors, without reparse flags: parent, which ancestor
//   4  file link: parent folder, target file (or one outside every drive), reparse or not
//   5  drive: D: fixed or E: removable
// Names: plain; 40 letters long; '?' in it with an 8.3 name; '?' without
// one; with a space, whose 8.3 name is the longer one.
//
// Properties: every file the reference reaches (on a fixed drive, through
// no link, not a link followed, not offline (empty or not), whatever its name
// and depth: the NT family's walk opens each entry through its folder's
// handle) is handed on exactly once and nothing
// else is; each count is the reference's; the program's full scan deletes
// exactly the threats handed on, touches nothing outside the tree, behind a
// link or on a removable drive, and gives back every handle.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ascii_text.h"
#include "fake/fake_services.h"
#include "removal/removal_run.h"
#include "fuzz_input.h"
#include "require.h"
#include "walk/drive_walk.h"

namespace {

using platform::AsciiUpper;
using platform::FakeServices;

constexpr std::size_t kMostNodes = 48;
const char kOutsideFile[] = "O:\\outside\\target.exe";  // no drive O:
const char kOutsideFolder[] = "O:\\outside";

using Input = FuzzInput;

enum class Kind { Root, Folder, File, Junction, Loop, FileLink };

struct Node {
  Kind kind = Kind::Folder;
  int parent = -1;
  std::string name;
  std::string shortName;
  std::string contents;  // File
  std::uint32_t attributes = 0;
  int target = -1;       // Junction, Loop, FileLink: a node; -1 outside every drive
  bool reparse = false;  // FileLink
  bool fixed = true;     // Root
};

// Contents of the fake tests' catalogue: "MZ fixture threat N" matches.
std::string Contents(std::uint8_t kind) {
  switch (kind % 4) {
    case 0: return "MZ fixture threat " + std::to_string(kind / 4 % 6 + 1);
    case 1: return "MZ an honest program";
    case 2: return "ZM fixture threat 1";  // a threat's tail after other first bytes
    default: return "";
  }
}

std::uint32_t Attributes(std::uint8_t kind) {
  switch (kind % 8) {
    case 5: return platform::kAttributeOffline;
    case 6: return platform::kAttributeRecallOnOpen;
    case 7: return platform::kAttributeRecallOnDataAccess;
    default: return 0;
  }
}

class Tree {
 public:
  explicit Tree(Input& in) {
    nodes_.push_back(Root('C', true));
    while (!in.empty() && nodes_.size() < kMostNodes) Add(in);
  }

  const std::vector<Node>& nodes() const { return nodes_; }

  std::string Path(int at) const {
    const Node& node = nodes_[at];
    return node.kind == Kind::Root ? node.name : Path(node.parent) + "\\" + node.name;
  }

  void Plant(FakeServices& os) const {
    os.AddFile(kOutsideFile, "MZ fixture threat 2");
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      const Node& node = nodes_[i];
      const std::string path = Path(static_cast<int>(i));
      const std::string target = node.target < 0 ? "" : Path(node.target);
      switch (node.kind) {
        case Kind::Root:
          // Each drive a volume of its own.
          if (node.name != "C:") {
            os.fs.AddDrive(node.name[0], node.fixed ? platform::kDriveFixed : 2, 0xD000u + node.name[0]);
          }
          break;
        case Kind::Folder:
          os.fs.AddFolder(path).shortName = node.shortName;
          break;
        case Kind::File: {
          platform::FakeFile& file = os.AddFile(path, node.contents);
          file.shortName = node.shortName;
          file.attributes = node.attributes;
          break;
        }
        case Kind::Junction:
          os.fs.AddFolderLink(path, node.target < 0 ? kOutsideFolder : target, true).shortName =
              node.shortName;
          break;
        case Kind::Loop:
          os.fs.AddFolderLink(path, target, false).shortName = node.shortName;
          break;
        case Kind::FileLink:
          os.fs.AddFileLink(path, node.target < 0 ? kOutsideFile : target, node.reparse).shortName =
              node.shortName;
          break;
      }
    }
  }

  int RootOf(int at) const {
    while (nodes_[at].parent >= 0) at = nodes_[at].parent;
    return at;
  }

  // The node a path the walk handed on names, by long or 8.3 names; -1 for none.
  int Named(const std::string& path) const {
    int at = -1;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = path.find('\\', start);
      const std::string part = AsciiUpper(path.substr(start, end - start));
      int next = -1;
      for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const Node& node = nodes_[i];
        if (node.parent != at || (at == -1 && node.kind != Kind::Root)) continue;
        if (AsciiUpper(node.name) == part || (!node.shortName.empty() && AsciiUpper(node.shortName) == part)) {
          next = static_cast<int>(i);
        }
      }
      if (next < 0) return -1;
      at = next;
      if (end == std::string::npos) return at;
      start = end + 1;
    }
  }

 private:
  Node Root(char letter, bool fixed) {
    Node root;
    root.kind = Kind::Root;
    root.name = std::string(1, letter) + ":";
    root.fixed = fixed;
    return root;
  }

  int Folder(Input& in) {
    std::vector<int> folders;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i].kind == Kind::Root || nodes_[i].kind == Kind::Folder) folders.push_back(static_cast<int>(i));
    }
    return folders[in.Byte() % folders.size()];
  }

  void Name(Input& in, Node& node) {
    const std::string n = std::to_string(nodes_.size());
    switch (in.Byte() % 5) {
      case 0: node.name = "n" + n; break;
      case 1: node.name = "a forty letter long name for number " + n + std::string(4, 'x'); break;
      case 2: node.name = "q??" + n; node.shortName = "Q" + n + "~1"; break;
      case 3: node.name = "q??" + n; break;
      default: node.name = "s " + n; node.shortName = "S" + n + "~LONGER"; break;
    }
    if (node.kind == Kind::File || node.kind == Kind::FileLink) node.name += ".exe";
  }

  void Add(Input& in) {
    Node node;
    switch (in.Byte() % 6) {
      case 0:
        node.parent = Folder(in);
        break;
      case 1:
        node.kind = Kind::File;
        node.parent = Folder(in);
        node.contents = Contents(in.Byte());
        node.attributes = Attributes(in.Byte());
        break;
      case 2: {
        node.kind = Kind::Junction;
        node.parent = Folder(in);
        const int target = Folder(in);
        node.target = in.Byte() % 4 == 0 ? -1 : target;
        break;
      }
      case 3: {
        node.kind = Kind::Loop;
        node.parent = Folder(in);
        std::vector<int> ancestors;
        for (int at = node.parent; at >= 0; at = nodes_[at].parent) ancestors.push_back(at);
        node.target = ancestors[in.Byte() % ancestors.size()];
        break;
      }
      case 4: {
        node.kind = Kind::FileLink;
        node.parent = Folder(in);
        std::vector<int> files;
        for (std::size_t i = 0; i < nodes_.size(); ++i) {
          if (nodes_[i].kind == Kind::File) files.push_back(static_cast<int>(i));
        }
        const std::uint8_t pick = in.Byte();
        node.target = files.empty() || pick % 4 == 0 ? -1 : files[pick % files.size()];
        node.reparse = in.Byte() % 2 == 1;
        break;
      }
      default: {
        const bool fixed = in.Byte() % 2 == 0;
        const char letter = fixed ? 'D' : 'E';
        for (const Node& existing : nodes_) {
          if (existing.kind == Kind::Root && existing.name[0] == letter) return;
        }
        nodes_.push_back(Root(letter, fixed));
        return;
      }
    }
    Name(in, node);
    nodes_.push_back(node);
  }

  std::vector<Node> nodes_;
};

// The reference: a plain recursion over the tree as it was built.
struct Reference {
  walk::Counts counts;
  std::set<int> handedOn;
};

// The NT family opens each entry through its folder's handle by its listed
// name, so no name and no path length keeps one out.
void ReferenceWalk(const Tree& tree, int folder, Reference& ref) {
  ++ref.counts.folders;
  const std::vector<Node>& nodes = tree.nodes();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& node = nodes[i];
    if (node.parent != folder) continue;
    if (node.kind == Kind::Folder || node.kind == Kind::Junction || node.kind == Kind::Loop) {
      if (node.kind == Kind::Junction) {
        ++ref.counts.linkedFolders;
      } else if (node.kind == Kind::Loop) {
        ++ref.counts.repeatedFolders;
      } else {
        ReferenceWalk(tree, static_cast<int>(i), ref);
      }
      continue;
    }
    ++ref.counts.files;
    // An empty file is handed on too: only its handle tells its size.
    if (node.kind == Kind::FileLink && node.reparse) {
      ++ref.counts.linkedFiles;
    } else if (node.attributes != 0) {
      ++ref.counts.offlineFiles;
    } else {
      ref.handedOn.insert(static_cast<int>(i));
    }
  }
}

Reference Walk(const Tree& tree) {
  Reference ref;
  const std::vector<Node>& nodes = tree.nodes();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].kind == Kind::Root && nodes[i].fixed) ReferenceWalk(tree, static_cast<int>(i), ref);
  }
  return ref;
}

bool SameCounts(const walk::Counts& a, const walk::Counts& b) {
  return a.files == b.files && a.folders == b.folders && a.linkedFiles == b.linkedFiles &&
         a.offlineFiles == b.offlineFiles && a.tooDeepFolders == b.tooDeepFolders &&
         a.unreachableFiles == b.unreachableFiles && a.linkedFolders == b.linkedFolders &&
         a.repeatedFolders == b.repeatedFolders && a.unreachableFolders == b.unreachableFolders &&
         a.unlistedFolders == b.unlistedFolders && a.unreadDrives == b.unreadDrives &&
         a.drivesUnlisted == b.drivesUnlisted;
}

bool IsThreat(const std::string& contents) { return contents.rfind("MZ fixture threat ", 0) == 0; }

void CheckWalk(const Tree& tree, const Reference& ref) {
  FakeServices os;
  tree.Plant(os);
  std::multiset<int> handedOn;
  const walk::Counts counts = walk::WalkFixedDrives(os, [&](const walk::Candidate& file) {
    Require(file.folder != nullptr, "an entry is handed on with the folder handle it is opened through");
    handedOn.insert(tree.Named(file.path));
    return true;
  });
  Require(std::set<int>(handedOn.begin(), handedOn.end()) == ref.handedOn &&
              handedOn.size() == ref.handedOn.size(),
          "every file the reference reaches is handed on exactly once, and no other");
  Require(SameCounts(counts, ref.counts), "the counts are the reference's");
  Require(os.liveHandles() == 0 && os.handleErrors().empty(), "the walk gives back every handle once");
}

// The node whose bytes a file handed on has: a link's are its target's.
const Node* Reached(const Tree& tree, int at) {
  const Node& node = tree.nodes()[at];
  if (node.kind != Kind::FileLink) return &node;
  return node.target < 0 ? nullptr : &tree.nodes()[node.target];
}

void CheckFullScan(const Tree& tree, const Reference& ref) {
  FakeServices os;
  os.InstallTypicalSystem();
  tree.Plant(os);
  os.SetArguments("/full /quiet");
  removal::RunProgram(os);
  Require(os.liveHandles() == 0 && os.handleErrors().empty(), "the run gives back every handle once");
  Require(os.HasFile(kOutsideFile), "nothing outside every drive is deleted");
  // A threat is deleted when the walk handed it on, or a link the listing
  // showed as a plain file (as Wine does) that leads to it on the same volume.
  std::set<int> deleted;
  for (int at : ref.handedOn) {
    const Node* reached = Reached(tree, at);
    if (reached == nullptr || !IsThreat(reached->contents)) continue;
    const Node& node = tree.nodes()[at];
    if (node.kind != Kind::FileLink) {
      deleted.insert(at);
    } else if (tree.RootOf(node.target) == tree.RootOf(at)) {
      deleted.insert(node.target);
    }
  }
  const std::vector<Node>& nodes = tree.nodes();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].kind != Kind::File) continue;
    const bool present = os.HasFile(tree.Path(static_cast<int>(i)));
    Require(present != (deleted.count(static_cast<int>(i)) != 0),
            "exactly the threats handed on are deleted, nothing else");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const Tree tree(in);
  const Reference ref = Walk(tree);
  CheckWalk(tree, ref);
  CheckFullScan(tree, ref);
  return 0;
}
