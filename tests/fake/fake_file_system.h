// The unit tests' in-memory file system: drives, folders and files with
// their identities, attributes, 8.3 names and links. It knows nothing of
// handles or faults; FakeServices opens, lists and deletes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace platform {

// The volume serial number of a drive the tests did not set up otherwise.
constexpr std::uint32_t kFakeVolumeSerial = 0x1CE5EED5;

struct FakeFile {
  std::string contents;
  bool readOnly = false;
  bool archive = true;  // FILE_ATTRIBUTE_ARCHIVE set
  bool attributesLocked = false;  // setting its attributes is refused (access denied)
  bool lockedByOther = false;  // opened elsewhere without sharing: cannot be opened or deleted
  bool heldWithoutDeleteSharing = false;  // open elsewhere, sharing read and write only
  // Open elsewhere with DELETE access, sharing read, write and delete (a
  // watchdog's handle): a deletion marked through another handle waits for it.
  bool heldWithDeleteAccess = false;
  bool deletePending = false;  // marked for deletion, still there while held elsewhere
  bool readFault = false;      // reading its view faults, as on a failing disk
  std::uint32_t id = 0;        // its file index, kept when it is moved
  std::uint32_t attributes = 0;  // listed besides FILE_ATTRIBUTE_ARCHIVE (offline, reparse, ...)
  std::uint32_t reparseTag = 0;  // listed as dwReserved0
  Text shortName;                // its 8.3 name; empty when it has none
  Text linkTo;                   // a link: opening it reaches the file at this path
  Text name;                     // its first name as listed, in the case it was given
  std::uint32_t numberOfLinks = 1;  // its names (hard links); kept by the file system
  std::size_t room = static_cast<std::size_t>(-1);  // bytes that can still be written to it
  // What its folder's entry says of its size when not its contents' (NTFS
  // updates that lazily: a file open for writing, a hard link's other
  // names); opened, it still gives only its contents.
  std::optional<std::uint64_t> listedSize;
  // The size an open handle reports when larger than the contents held here
  // (a file too large to hold: only its first bytes are); listed so too
  // unless listedSize says otherwise.
  std::optional<std::uint64_t> fullSize;
  std::uint64_t FullSize() const { return fullSize ? *fullSize : contents.size(); }
  std::uint64_t ListedSize() const { return listedSize ? *listedSize : FullSize(); }
};

struct FakeFolder {
  std::uint32_t id = 0;
  std::uint32_t attributes = kAttributeDirectory;
  std::uint32_t reparseTag = 0;
  Text shortName;
  Text sameAs;  // a folder showing another one (junction, mount, bind mount): its path
  Text name;
  bool listable = true;  // listing it is refused (access denied)
  bool mountsVolume = false;  // a volume is mounted here (sameAs its root)
};

struct FakeDrive {
  std::uint32_t type = kDriveFixed;
  std::uint32_t serial = kFakeVolumeSerial;
  bool volumeReadable = true;
  // A volume without a drive letter is reached only through a folder it is
  // mounted at: no Win32 path names it, it is in no list of drives.
  bool lettered = true;
};

// The fake's ANSI code page: the first 256 code points, each as the byte of
// its number (Latin-1); every other character it lacks. A name the tests
// give may hold such a character written {U+XXXX} (four to six upper-case
// hexadecimal digits): the NT calls list it as that character, the ANSI
// calls as '?', as Windows lists a name outside the code page, and cannot
// open it.
bool FakeNarrowCharacter(const WideText& character, Text& bytes);
// A UTF-16 text as the fake writes it where tests read bytes: its code
// page's bytes, {U+XXXX} for every other character.
Text FakeNarrowText(const WideText& text);
// A text in the fake's code page, Latin-1, as UTF-16: each byte is the
// character of that code.
WideText FakeWidenedText(const Text& text);

class FakeFileSystem {
 public:
  // Drive C: fixed, with kFakeVolumeSerial.
  FakeFileSystem();

  Text currentDirectory = "C:\\WORK";  // relative names resolve against it

  // The full upper-case path a name stands for, as written (no short names
  // or links followed).
  Text Resolve(const Text& path) const;
  // What GetFullPathNameA makes of a name: the same full path in the case
  // it was written; a "\\.\" name (or one written with '/') with its
  // slashes turned, "." and ".." taken away (its root the prefix itself)
  // and its last name's trailing dots and spaces dropped; a "\\?\" name
  // as it is.
  Text FullPathName(const Text& path) const;

  // Each entry is known by a key: a drive's root by "C:", anything else by
  // its folder's number and its upper-case name, so that keys stay short
  // at any depth (a case twin's with a mark after it, below). The key of a
  // full upper-case path (as Resolve gives it; the first of case twins),
  // empty where a folder on the way is not there; the full upper-case path
  // of a key, without the marks of case twins; the key of the folder at
  // path, empty when there is none.
  Text KeyOf(const Text& full) const;
  Text PathAt(const Text& key) const;
  Text FolderKey(const Text& path) const;
  // depth nested folders named name in the folder at key (a chain deeper
  // than any path can name is made so); the deepest one's key.
  Text AddFolderChain(const Text& folderKey, const Text& name, std::size_t depth);
  // A new file named name in the folder at key.
  FakeFile& AddFileIn(const Text& folderKey, const Text& name, std::string contents);

  // A new file (a new identity), replacing any at path; its folders are made too.
  FakeFile& AddFile(const Text& path, std::string contents);
  // The file at exactly that path, or nullptr.
  FakeFile* FindFile(const Text& path);
  // A second name for the file at path, as a hard link gives: the same file
  // (bytes, attributes, identity) under both, until each name is deleted;
  // shortName is the new name's 8.3 name.
  FakeFile& AddSecondName(const Text& path, const Text& secondName, const Text& shortName = Text());
  // Every name (key) of the file with that identity, first name first.
  std::vector<Text> NamesOf(std::uint32_t id) const;
  // The full path of the name at key, each part in its case as given.
  Text ListedPathAt(const Text& key) const;
  // Renames a file, or a folder with all it holds; identities go along.
  void MoveFile(const Text& from, const Text& to);
  void MoveFolder(const Text& from, const Text& to);

  FakeFolder& AddFolder(const Text& path);
  FakeFolder* FindFolder(const Text& path);
  // A folder or file beside one whose name differs from path's last name
  // in case alone, as a case-sensitive folder holds both (its folders are
  // made too). Its key is the first one's with "|2" (then "|3", ...) after
  // it, '|' being in no Windows name; a Win32 path reaches the first, an
  // open relative to the folder by the exact name reaches the twin.
  FakeFolder& AddCaseTwinFolder(const Text& path);
  FakeFile& AddCaseTwinFile(const Text& path, std::string contents);
  // The key of what path names with each name in its exact case (case
  // twins told apart, no links followed); empty when nothing is so named.
  Text ExactKey(const Text& path) const;
  // A folder showing the folder at target: a junction when reparse, else as
  // a bind mount shows it, with the target's identity.
  FakeFolder& AddFolderLink(const Text& path, const Text& target, bool reparse);
  // A file that is a link to the file at target: a reparse point with the
  // symbolic link tag when reparse, else a plain file as Wine lists it.
  FakeFile& AddFileLink(const Text& path, const Text& target, bool reparse);

  // Drives, by letter; AddDrive replaces one, RemoveDrive takes it away.
  FakeDrive& AddDrive(char letter, std::uint32_t type = kDriveFixed,
                      std::uint32_t serial = kFakeVolumeSerial);
  void RemoveDrive(char letter);
  // A volume mounted at folder (a mount point: a reparse point showing the
  // volume's root), keyed by letter, which names it as a drive only when
  // lettered.
  FakeDrive& AddVolumeAt(const Text& folder, char letter, bool lettered,
                         std::uint32_t serial = kFakeVolumeSerial);
  // What GetVolumePathNameW makes of a path: the longest start of it, as
  // written, that a volume is mounted at, with its backslash, else its
  // drive's root; empty on no drive.
  Text VolumePathOf(const Text& path) const;
  // The path GetFinalPathNameByHandle gives for what is at key (without
  // its "\\?\"): a volume without a letter by the folder it is mounted at;
  // empty when it is mounted nowhere.
  Text FinalPathOf(const Text& key) const;
  Text DriveStrings() const;  // "C:\\", NUL, ..., NUL
  const FakeDrive* Drive(const Text& root) const;

  // Where a name leads, as CreateFileA follows it: 8.3 names, folders that
  // show others and file links followed; "\\?\C:\..." as written and
  // "\\.\C:\..." made whole. False for a name the ANSI calls
  // refuse ('?', '*', MAX_PATH or longer) and for one that reaches nothing.
  struct Reached {
    Text key;                // the file's or folder's key
    std::uint32_t id = 0;    // its file index
    std::uint32_t serial = 0;  // its volume's serial; 0 outside every drive
    bool folder = false;
  };
  bool Reach(const Text& name, Reached& reached) const;
  // The same for a full upper-case path the file system itself follows, as
  // a link's target.
  bool ReachFull(const Text& full, Reached& reached) const;
  // The entries FindFirstFileA/FindNextFileA give for "FOLDER\*"; false
  // with error as GetLastError() when the listing cannot start.
  bool List(const Text& pattern, std::vector<FindData>& entries, std::uint32_t& error) const;
  // The same entries of the folder at key (as Reach gives it), however long
  // or unpassable its path: what a listing through its open handle gives.
  bool ListFolderAt(const Text& key, std::vector<FindData>& entries, std::uint32_t& error) const;

  // The file with that identity, wherever it is now; nullptr once deleted
  // under every name. key receives one of its names.
  FakeFile* FileById(std::uint32_t id, Text* key = nullptr);
  // Deletes one name; the file lives on under its other names.
  bool EraseFileAt(const Text& key);
  FakeFile* FileAtKey(const Text& key);

  // ==== Names as the NT calls see them, and opens relative to a folder ====
  // What Win32 does to a path before the file system sees it: trailing dots
  // and spaces of its last name dropped ("run.exe." is "run.exe").
  static Text Win32Rewritten(const Text& path);
  // Whether Win32 opens a device for the path: its last name, up to its
  // first dot, is CON, PRN, AUX, NUL, COM1-9 or LPT1-9 ("aux.exe" is AUX).
  static bool NamesDevice(const Text& path);
  // The entries a listing through the handle of the folder at key gives,
  // with their UTF-16 names (each byte as its character here) and file ids:
  // a link's own id (as NTFS lists a junction), a plain file's own.
  bool ListEntriesAt(const Text& key, std::vector<FolderEntry>& entries, std::uint32_t& error) const;
  // The child of the folder at key named exactly name (no rewriting, no
  // 8.3 names), as NtOpenFile reaches it relative to that folder: a link
  // that is a reparse point as itself when asLink (FILE_OPEN_REPARSE_POINT),
  // else followed. False when nothing of that name is there.
  bool ReachChild(const Text& folderKey, const WideText& name, bool asLink, Reached& reached) const;
  // A name relative to the folder at key may hold folders too ("a\b\c.exe"),
  // as NtCreateFile parses it: the key of the folder its last part is in,
  // and that part. Each folder on the way is reached as ReachChild reaches
  // a child, links followed whatever asLink says (FILE_OPEN_REPARSE_POINT
  // is for the last part alone). False, error as GetLastError(), where a
  // part is empty (ERROR_INVALID_NAME) or a folder on the way is not there
  // or is a file (ERROR_PATH_NOT_FOUND).
  bool FolderOnTheWay(const Text& folderKey, const WideText& name, Text& lastFolderKey, WideText& lastName,
                      std::uint32_t& error) const;
  // The attributes and reparse tag seen through a handle to what is at key.
  bool AttributesAt(const Text& key, std::uint32_t& attributes, std::uint32_t& tag) const;

  // ==== WOW64: a second System32 ====
  // On: a path under C:\WINDOWS\SYSTEM32 is one under C:\WINDOWS\SYSWOW64,
  // as a 32-bit program sees it on 64-bit Windows.
  bool redirectSystem32 = false;
  Text Redirected(const Text& key) const;
  // A relative open's folder and last name (as FolderOnTheWay gives them),
  // redirected so too where the name leads into System32 from a folder
  // outside it, as Windows and Wine redirect a name relative to the
  // Windows folder; a folder already inside is taken as it is. False when
  // nothing is redirected; folderKey empty when the redirected folder is
  // not there.
  bool RedirectChild(const Text& openedFrom, Text& folderKey, WideText& name) const;

 private:
  // The key an existing path reaches, following what links and 8.3 names
  // say; empty when it reaches nothing.
  Text Follow(const Text& full, int depth) const;
  // The child of folder key whose 8.3 name is part; empty when none.
  Text ChildByShortName(const Text& folder, const Text& part) const;
  // Every folder on an absolute path (each part before a backslash), made
  // where missing; the key of its last part.
  Text MakeFolders(const Text& given);
  FakeFolder& MakeFolder(const Text& key, const Text& name);
  FakeFile& AddFileAtKey(const Text& key, const Text& name, std::string contents);
  // What the keys of the folder at key's entries start with; empty when no
  // folder is there. The key of its first entry of that upper-case name
  // (what a Win32 path reaches), which may not be there.
  Text ChildPrefix(const Text& folderKey) const;
  Text ChildKey(const Text& folderKey, const Text& upperName) const;
  // The key of folder key's child named name: the case twin of that exact
  // name, else the first there whose name differs in case alone (as Wine
  // looks a name up), else ChildKey's, which is not there.
  Text NamedChildKey(const Text& folderKey, const Text& name) const;
  // The keys of the entries whose names differ from the one at first's in
  // case alone, first's own included where it is there, first's first.
  std::vector<Text> CaseTwinsOf(const Text& first) const;
  // The key, then its folder's, and so on up to its drive's root.
  std::vector<Text> KeysUp(const Text& key) const;
  char DriveOf(const Text& key) const;  // its drive's letter
  // The name the entry at key is listed under; empty when nothing is there.
  Text NameAt(const Text& key) const;
  // The full path a name stands for, in the case it was written.
  Text ResolveAsWritten(const Text& path) const;

  // A name's own listing, where it is not the file's first name.
  struct OtherName {
    Text name;
    Text shortName;
  };
  // What the listing shows of the entry at key.
  const Text& ListedName(const Text& key, const FakeFile& file) const;
  const Text& ListedShortName(const Text& key, const FakeFile& file) const;

  // By key; a hard link is the same file under two keys.
  std::map<Text, std::shared_ptr<FakeFile>> files_;
  std::map<Text, OtherName> otherNames_;     // names besides the first, by key
  std::map<std::uint32_t, Text> fileKeys_;   // file id -> one of its names
  std::map<Text, FakeFolder> folders_;       // by key, roots "C:"
  // Each folder's number (what its entries' keys start with), and by
  // number its key and its drive's letter.
  std::map<Text, std::size_t> folderNodes_;
  std::vector<Text> nodeKeys_;
  std::vector<char> nodeDrives_;
  std::map<char, FakeDrive> drives_;         // by upper-case letter
  std::uint32_t nextId_ = 1;
};

}  // namespace platform
