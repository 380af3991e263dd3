// The checks of the Services contract. Each names which side it pins where
// Wine and Windows answer differently, and why.
#include "contract.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/listing_buffer.h"
#include "platform/path_text.h"
#include "platform/scoped.h"

namespace contract {

namespace {

using platform::Handle;
using platform::ScopedHandle;
using platform::Services;

bool Valid(Handle handle) { return handle != platform::kNoHandle && handle != platform::kInvalidHandle; }

constexpr std::uint32_t kErrorFileExists = 80;           // ERROR_FILE_EXISTS
constexpr std::uint32_t kErrorSharingViolation = 32;    // ERROR_SHARING_VIOLATION
constexpr std::uint32_t kErrorBufferOverflow = 111;      // ERROR_BUFFER_OVERFLOW

platform::FileIdentity IdentityOf(Services& os, const Text& path) {
  platform::FileIdentity identity;
  ScopedHandle file(os, os.OpenFileForReading(path));
  if (file.valid()) os.GetFileIdentity(file.get(), identity);
  return identity;
}

// The first size bytes of the file, through a mapping and a view; empty
// when any step failed.
std::string MappedBytes(Services& os, Handle file, std::uint32_t size) {
  ScopedHandle mapping(os, os.CreateFileMapping(file, size));
  if (!mapping.valid()) return {};
  platform::ScopedView view(os, os.MapViewOfFile(mapping.get(), 0, 0));
  if (!view.valid()) return {};
  // Copied into room made before the read, as a guarded read must.
  std::string bytes(size, '\0');
  const unsigned char* start = view.get();
  if (!os.ReadMappedBytes(start, size, [&] { std::memcpy(&bytes[0], start, size); })) return {};
  return bytes;
}

// --- Sharing ---------------------------------------------------------------

CONTRACT_CHECK(TwoReadersShareAFile, kBothFamilies) {
  const Text path = world.Folder() + "\\shared.bin";
  world.PutFile(path, "abc");
  ScopedHandle first(os, os.OpenFileForReading(path));
  ScopedHandle second(os, os.OpenFileForReading(path));
  CONTRACT_EXPECT(expect, first.valid());
  CONTRACT_EXPECT(expect, second.valid());
}

CONTRACT_CHECK(WriterSharingReadAndWriteLetsReadersInButNotDeletion, kNtFamily) {
  const Text path = world.Folder() + "\\written.bin";
  world.PutFile(path, "abc");
  std::unique_ptr<Other> writer = world.Hold(path, Holding::WriterSharingReadWrite);
  {
    ScopedHandle reader(os, os.OpenFileForReading(path));
    CONTRACT_EXPECT(expect, reader.valid());
  }
  // DELETE access needs the writer's FILE_SHARE_DELETE.
  ScopedHandle deleter(os, os.OpenFileForDeletion(path));
  CONTRACT_EXPECT(expect, !deleter.valid());
  CONTRACT_EXPECT(expect, !os.DeleteFile(path));
  CONTRACT_EXPECT(expect, world.Exists(path));
}

CONTRACT_CHECK(HolderSharingNothingKeepsEveryoneOut, kBothFamilies) {
  const Text path = world.Folder() + "\\locked.bin";
  world.PutFile(path, "abc");
  std::unique_ptr<Other> holder = world.Hold(path, Holding::NoSharing);
  ScopedHandle reader(os, os.OpenFileForReading(path));
  CONTRACT_EXPECT(expect, !reader.valid());
  ScopedHandle deleter(os, os.OpenFileForDeletion(path));
  CONTRACT_EXPECT(expect, !deleter.valid());
  CONTRACT_EXPECT(expect, !os.DeleteFile(path));
  CONTRACT_EXPECT(expect, world.Exists(path));
}

// A watchdog's handle with DELETE access, sharing everything, keeps neither
// the open for reading (which shares delete on the NT family, so that no
// such holder can hide a file from the digest) nor the deletion out.
CONTRACT_CHECK(HolderWithDeleteAccessKeepsOutNeitherTheReaderNorTheDeletion, kNtFamily) {
  const Text path = world.Folder() + "\\deleting.bin";
  world.PutFile(path, "abc");
  std::unique_ptr<Other> holder = world.Hold(path, Holding::DeleteAccessSharingAll);
  ScopedHandle reader(os, os.OpenFileForReading(path));
  CONTRACT_EXPECT(expect, reader.valid());
  ScopedHandle deleter(os, os.OpenFileForDeletion(path));
  CONTRACT_EXPECT(expect, deleter.valid());
}

// Our own handles follow the same rules: the reading one shares delete, the
// deleting one shares read and write, so either lets the other in.
CONTRACT_CHECK(OwnReaderAndOwnDeleterLetEachOtherIn, kNtFamily) {
  const Text path = world.Folder() + "\\own.bin";
  world.PutFile(path, "abc");
  {
    ScopedHandle reader(os, os.OpenFileForReading(path));
    CONTRACT_EXPECT(expect, reader.valid());
    ScopedHandle deleter(os, os.OpenFileForDeletion(path));
    CONTRACT_EXPECT(expect, deleter.valid());
  }
  {
    ScopedHandle deleter(os, os.OpenFileForDeletion(path));
    CONTRACT_EXPECT(expect, deleter.valid());
    ScopedHandle reader(os, os.OpenFileForReading(path));
    CONTRACT_EXPECT(expect, reader.valid());
  }
  CONTRACT_EXPECT(expect, world.Exists(path));
}

// --- A running image -------------------------------------------------------

CONTRACT_CHECK(RunningImageCanBeReadButNotDeleted, kNtFamily) {
  const Text path = world.Folder() + "\\running.exe";
  world.PutProgram(path);
  std::unique_ptr<Other> process = world.Run(path);
  {
    ScopedHandle reader(os, os.OpenFileForReading(path));
    CONTRACT_EXPECT(expect, reader.valid());
    std::uint32_t size = 0;
    CONTRACT_EXPECT(expect, os.GetFileSize(reader.get(), size) && size > 0);
  }
  CONTRACT_EXPECT(expect, !os.DeleteFile(path));
  {
    // The loader shares delete, so the open succeeds; the disposition is refused.
    ScopedHandle deleter(os, os.OpenFileForDeletion(path));
    CONTRACT_EXPECT(expect, deleter.valid());
    CONTRACT_EXPECT(expect, !os.SetDeleteDisposition(deleter.get()));
  }
  CONTRACT_EXPECT(expect, world.Exists(path));
  process->End();
  CONTRACT_EXPECT(expect, os.DeleteFile(path));
  CONTRACT_EXPECT(expect, !world.Exists(path));
}

// Both families refuse to delete the image of a running process by its path.
CONTRACT_CHECK(RunningImageIsNotDeletedByPath, kBothFamilies) {
  const Text path = world.Folder() + "\\in-use.exe";
  world.PutProgram(path);
  std::unique_ptr<Other> process = world.Run(path);
  CONTRACT_EXPECT(expect, !os.DeleteFile(path));
  CONTRACT_EXPECT(expect, world.Exists(path));
  process->End();
  CONTRACT_EXPECT(expect, os.DeleteFile(path));
}

// --- Process images ----------------------------------------------------------

// A UTF-16 name of ASCII characters as text; '?' for any other.
Text Narrowed(const platform::WideText& wide) {
  Text narrow;
  for (char16_t c : wide) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

bool Enumerated(Services& os, std::uint32_t id) {
  std::vector<std::uint32_t> ids(4096);
  std::uint32_t bytes = 0;
  if (!os.EnumProcesses(ids.data(), static_cast<std::uint32_t>(ids.size() * 4), bytes)) return false;
  for (std::uint32_t i = 0; i < bytes / 4; ++i) {
    if (ids[i] == id) return true;
  }
  return false;
}

// Pins the NT family, as Wine runs by default. GetModuleFileNameExW gives the
// path the process was started from. On Windows it may come in the case of
// the file system's entry, so the case is not compared. (For processes the
// system starts itself, Windows may give native forms such as
// \SystemRoot\System32\smss.exe or \??\C:\...; Wine never does, so no check
// here can show them; the process sweep's tests give the fake's.)
CONTRACT_CHECK(RunningProcessIsListedWithItsImagePath, kNtFamily) {
  const Text path = world.Folder() + "\\listed.exe";
  world.PutProgram(path);
  std::unique_ptr<Other> process = world.Run(path);
  CONTRACT_EXPECT(expect, Enumerated(os, process->Id()));
  ScopedHandle opened(os, os.OpenProcess(platform::kProcessQueryAndRead, process->Id()));
  CONTRACT_EXPECT(expect, opened.valid());
  char16_t name[261] = {};
  const std::uint32_t copied = os.GetModuleFileNameEx(opened.get(), name, 261);
  CONTRACT_EXPECT_EQ(expect, copied, path.size());
  CONTRACT_EXPECT_EQ(expect, platform::WideText(name).size(), path.size());
  // Case aside, the same path (the folder's is ASCII).
  Text upperName = Narrowed(name);
  Text upperPath = path;
  for (Text* text : {&upperName, &upperPath}) {
    for (char& c : *text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  CONTRACT_EXPECT_EQ(expect, upperName, upperPath);
}

// The privilege asked for at start changes nothing for the program's own
// processes; where the limited query is known (Vista and later) it names one.
// That it is enabled only with SE_PRIVILEGE_ENABLED among the attributes
// asked for (0 leaves it disabled, and the call still succeeds), and that
// another user's process opens only with it, only Windows shows: a Wine
// prefix has one user. The fake keeps both on the request of
// platform/system_requests.h, and the native process tests hold them.
CONTRACT_CHECK(DebugPrivilegeAndTheLimitedQueryStillNameAProcess, kNtFamily) {
  const bool enabled = os.EnableDebugPrivilege();
  CONTRACT_EXPECT_EQ(expect, os.EnableDebugPrivilege(), enabled);
  const Text path = world.Folder() + "\\limited.exe";
  world.PutProgram(path);
  std::unique_ptr<Other> process = world.Run(path);
  ScopedHandle full(os, os.OpenProcess(platform::kProcessQueryAndRead, process->Id()));
  CONTRACT_EXPECT(expect, full.valid());
  ScopedHandle limited(os, os.OpenProcess(platform::kProcessQueryLimited, process->Id()));
  char16_t name[261] = {};
  std::uint32_t size = 261;
  if (limited.valid() && os.QueryFullProcessImageName(limited.get(), name, size)) {
    CONTRACT_EXPECT(expect, platform::SamePath(Narrowed(platform::WideText(name, size)), path));
  }
  CONTRACT_EXPECT(expect, limited.valid() == (size != 261));
}

// A name longer than the buffer arrives cut to the buffer, and the count is
// the buffer's size. Pins Wine, which ends the cut name with a NUL as
// Windows Vista and later do (XP leaves it unterminated); the process list
// reads at most the buffer and stops at a NUL either way.
CONTRACT_CHECK(LongImagePathArrivesCutToTheBuffer, kNtFamily) {
  const Text path = world.Folder() + "\\cut.exe";
  world.PutProgram(path);
  std::unique_ptr<Other> process = world.Run(path);
  ScopedHandle opened(os, os.OpenProcess(platform::kProcessQueryAndRead, process->Id()));
  char16_t name[9];
  for (char16_t& unit : name) unit = u'x';
  const std::uint32_t copied = os.GetModuleFileNameEx(opened.get(), name, 8);
  CONTRACT_EXPECT_EQ(expect, copied, 8u);
  CONTRACT_EXPECT_EQ(expect, Narrowed(platform::WideText(name, 7)), path.substr(0, 7));
  CONTRACT_EXPECT(expect, name[7] == u'\0');
  CONTRACT_EXPECT(expect, name[8] == u'x');
}

// QueryFullProcessImageNameW (Vista and later; Wine has it whatever
// version it shows) gives the whole name or none: unlike
// GetModuleFileNameExW, a buffer too small gets no cut name but a failure
// with ERROR_INSUFFICIENT_BUFFER, and the process list then reads the name
// the other way.
CONTRACT_CHECK(FullImageNameComesWholeOrNotAtAll, kNtFamily) {
  const Text path = world.Folder() + "\\queried.exe";
  world.PutProgram(path);
  std::unique_ptr<Other> process = world.Run(path);
  ScopedHandle opened(os, os.OpenProcess(platform::kProcessQueryAndRead, process->Id()));
  CONTRACT_EXPECT(expect, opened.valid());
  char16_t name[261] = {};
  std::uint32_t size = 261;
  CONTRACT_EXPECT(expect, os.QueryFullProcessImageName(opened.get(), name, size));
  CONTRACT_EXPECT_EQ(expect, size, path.size());
  CONTRACT_EXPECT_EQ(expect, platform::AsciiUpper(Narrowed(name)), platform::AsciiUpper(path));
  char16_t cut[8] = {};
  size = 8;
  CONTRACT_EXPECT(expect, !os.QueryFullProcessImageName(opened.get(), cut, size));
  CONTRACT_EXPECT_EQ(expect, os.GetLastError(), platform::kErrorInsufficientBuffer);
}

// Pins the NT family: ToolHelp32's szExeFile is the base name (Windows
// 95/98/ME give the full path there).
CONTRACT_CHECK(RunningProcessIsInTheSnapshotByItsBaseName, kNtFamily) {
  const Text path = world.Folder() + "\\snapped.exe";
  world.PutProgram(path);
  std::unique_ptr<Other> process = world.Run(path);
  ScopedHandle snapshot(os, os.CreateProcessSnapshot());
  CONTRACT_EXPECT(expect, snapshot.valid());
  Text seen;
  platform::ProcessRecord record;
  for (bool more = os.Process32First(snapshot.get(), record); more;
       more = os.Process32Next(snapshot.get(), record)) {
    if (record.processId == process->Id()) seen = record.exeFile;
  }
  CONTRACT_EXPECT_EQ(expect, seen, "snapped.exe");
}

CONTRACT_CHECK(ProcessIsTerminatedThroughATerminateHandle, kNtFamily) {
  const Text path = world.Folder() + "\\ended.exe";
  world.PutProgram(path);
  std::unique_ptr<Other> process = world.Run(path);
  {
    // Opened to list, it cannot be terminated.
    ScopedHandle listing(os, os.OpenProcess(platform::kProcessQueryAndRead, process->Id()));
    CONTRACT_EXPECT(expect, !os.TerminateProcess(listing.get(), 0));
  }
  ScopedHandle opened(os, os.OpenProcess(platform::kProcessTerminate, process->Id()));
  CONTRACT_EXPECT(expect, opened.valid());
  CONTRACT_EXPECT(expect, os.TerminateProcess(opened.get(), 0));
  process->End();
  CONTRACT_EXPECT(expect, !Enumerated(os, process->Id()));
}

// Held still whole (NtSuspendProcess, XP and later; Wine has it whatever
// version it shows) only through a handle with PROCESS_SUSPEND_RESUME; each
// suspension counts, and a process held still can still be terminated.
CONTRACT_CHECK(ProcessIsHeldStillWholeThroughASuspendHandle, kNtFamily) {
  const Text path = world.Folder() + "\\held.exe";
  world.PutProgram(path);
  std::unique_ptr<Other> process = world.Run(path);
  {
    ScopedHandle listing(os, os.OpenProcess(platform::kProcessQueryAndRead, process->Id()));
    CONTRACT_EXPECT(expect, !os.SuspendProcess(listing.get()));
    CONTRACT_EXPECT(expect, os.GetLastError() != platform::kErrorProcNotFound);
  }
  ScopedHandle opened(os, os.OpenProcess(platform::kProcessTerminateAndQuery | platform::kProcessSuspendResume,
                                         process->Id()));
  CONTRACT_EXPECT(expect, opened.valid());
  CONTRACT_EXPECT(expect, os.SuspendProcess(opened.get()));
  CONTRACT_EXPECT(expect, os.SuspendProcess(opened.get()));
  CONTRACT_EXPECT(expect, os.ResumeProcess(opened.get()));
  CONTRACT_EXPECT(expect, os.ResumeProcess(opened.get()));
  CONTRACT_EXPECT(expect, os.SuspendProcess(opened.get()));
  CONTRACT_EXPECT(expect, os.TerminateProcess(opened.get(), 0));
  process->End();
  CONTRACT_EXPECT(expect, !Enumerated(os, process->Id()));
}

// The thread snapshot lists a process's threads with their owner; each is
// opened by its id and suspended and resumed only through a handle with
// THREAD_SUSPEND_RESUME.
CONTRACT_CHECK(ThreadsOfAProcessAreListedAndHeldStillOneByOne, kBothFamilies) {
  const Text path = world.Folder() + "\\threads.exe";
  world.PutProgram(path);
  std::unique_ptr<Other> process = world.Run(path);
  std::vector<std::uint32_t> threads;
  {
    ScopedHandle snapshot(os, os.CreateThreadSnapshot());
    CONTRACT_EXPECT(expect, snapshot.valid());
    platform::ThreadRecord record;
    for (bool more = os.Thread32First(snapshot.get(), record); more; more = os.Thread32Next(snapshot.get(), record)) {
      if (record.ownerProcessId == process->Id()) threads.push_back(record.threadId);
    }
  }
  CONTRACT_EXPECT(expect, !threads.empty());
  if (threads.empty()) return;
  {
    constexpr std::uint32_t kThreadQueryInformation = 0x0040;  // THREAD_QUERY_INFORMATION
    ScopedHandle queried(os, os.OpenThread(kThreadQueryInformation, threads[0]));
    CONTRACT_EXPECT(expect, queried.valid());
    CONTRACT_EXPECT(expect, !os.SuspendThread(queried.get()));
  }
  ScopedHandle thread(os, os.OpenThread(platform::kThreadSuspendResume, threads[0]));
  CONTRACT_EXPECT(expect, thread.valid());
  CONTRACT_EXPECT(expect, os.SuspendThread(thread.get()));
  CONTRACT_EXPECT(expect, os.ResumeThread(thread.get()));
  CONTRACT_EXPECT(expect, !ScopedHandle(os, os.OpenThread(platform::kThreadSuspendResume, 0)).valid());
}

CONTRACT_CHECK(IdleProcessAndUnknownIdsCannotBeOpened, kNtFamily) {
  for (std::uint32_t id : {0u, 0xFFFFFFF0u}) {
    ScopedHandle opened(os, os.OpenProcess(platform::kProcessQueryAndRead, id));
    CONTRACT_EXPECT(expect, !opened.valid());
  }
}

// The main module of a running program lies at the base the loader gives:
// its memory there starts with the file's headers (the process sweep
// compares SizeOfHeaders bytes of them with the file); nothing is read
// where nothing is mapped, nor through a handle without PROCESS_VM_READ.
CONTRACT_CHECK(RunningProgramsHeadersAreItsFilesHeaders, kNtFamily) {
  const Text path = world.Folder() + "\\headers.exe";
  world.PutProgram(path);
  std::unique_ptr<Other> running = world.Run(path);
  ScopedHandle opened(os, os.OpenProcess(platform::kProcessQueryAndRead, running->Id()));
  CONTRACT_EXPECT(expect, opened.valid());
  std::uint64_t base = 0;
  CONTRACT_EXPECT(expect, os.GetMainModuleBase(opened.get(), base));
  CONTRACT_EXPECT(expect, base != 0);
  char start[2] = {};
  std::uint32_t read = 0;
  CONTRACT_EXPECT(expect, os.ReadProcessMemory(opened.get(), base, start, sizeof start, read));
  CONTRACT_EXPECT_EQ(expect, read, 2u);
  CONTRACT_EXPECT_EQ(expect, Text(start, 2), "MZ");
  // The DOS header, within the headers the loader maps unchanged.
  ScopedHandle file(os, os.OpenFileForReading(path));
  std::string head(64, '\0');
  std::uint32_t got = 0;
  CONTRACT_EXPECT(expect, os.ReadFile(file.get(), &head[0], static_cast<std::uint32_t>(head.size()), got));
  head.resize(got);
  std::string mapped(head.size(), '\0');
  CONTRACT_EXPECT(expect, os.ReadProcessMemory(opened.get(), base, &mapped[0], static_cast<std::uint32_t>(mapped.size()), read));
  CONTRACT_EXPECT_EQ(expect, read, mapped.size());
  CONTRACT_EXPECT(expect, mapped == head);
  // Nothing is mapped at the null page.
  CONTRACT_EXPECT(expect, !os.ReadProcessMemory(opened.get(), 0, start, sizeof start, read));
  ScopedHandle terminating(os, os.OpenProcess(platform::kProcessTerminate, running->Id()));
  CONTRACT_EXPECT(expect, !os.ReadProcessMemory(terminating.get(), base, start, sizeof start, read));
}

// The system's case table, as the file systems compare names: letters of
// every script in capitals, nothing a locale would fold (sharp s, the soft
// hyphen) changed, the length kept.
CONTRACT_CHECK(UtfSixteenNamesFoldByTheSystemsCaseTable, kNtFamily) {
  const struct {
    platform::WideText name;
    platform::WideText upper;
  } kNames[] = {
      {u"c:\\apps\\tool.exe", u"C:\\APPS\\TOOL.EXE"},
      {u"\u0436\u0434.exe", u"\u0416\u0414.EXE"},
      {u"\u00e9t\u00e9", u"\u00c9T\u00c9"},
      {u"stra\u00dfe\u00ad", u"STRA\u00dfE\u00ad"},
      {u"\u4e2d\u6587", u"\u4e2d\u6587"},
  };
  for (const auto& name : kNames) {
    platform::WideText upper;
    CONTRACT_EXPECT(expect, os.UpcaseName(name.name, upper));
    CONTRACT_EXPECT(expect, upper == name.upper);
  }
}

// A UTF-16 name comes in the ANSI code page only where the code page
// carries it unchanged, never as a look-alike (a full-width A is no A).
CONTRACT_CHECK(UtfSixteenNamesReachTheCodePageUnchangedOrNotAtAll, kBothFamilies) {
  Text ansi = "unchanged";
  CONTRACT_EXPECT(expect, os.ToAnsiName(u"C:\\Apps\\tool.exe", ansi));
  CONTRACT_EXPECT_EQ(expect, ansi, "C:\\Apps\\tool.exe");
  ansi = "unchanged";
  CONTRACT_EXPECT(expect, !os.ToAnsiName(u"C:\\\u4e2d\u6587.exe", ansi));
  CONTRACT_EXPECT(expect, !os.ToAnsiName(u"\uff21.exe", ansi));
  CONTRACT_EXPECT_EQ(expect, ansi, "unchanged");
  // One character at a time, as the printed form asks for them.
  CONTRACT_EXPECT(expect, !os.ToAnsiName(u"\u4e2d", ansi));
  CONTRACT_EXPECT(expect, os.ToAnsiName(u"", ansi));
  CONTRACT_EXPECT_EQ(expect, ansi, "");
}

// A path below a drive's root opens relative to the root's handle, every
// folder of it in one name. (The NT calls take names of any length; the
// world makes its folders through the ANSI calls, within MAX_PATH, and the
// end-to-end tests run a program from a longer path.)
CONTRACT_CHECK(PathBelowADriveRootOpensRelativeToTheRoot, kNtFamily) {
  const Text folder = world.Folder();
  const Text deep = folder + "\\" + std::string(40, 'd');
  world.PutFolder(deep);
  world.PutFolder(deep + "\\" + std::string(40, 'e'));
  const Text path = deep + "\\" + std::string(40, 'e') + "\\relative.bin";
  world.PutFile(path, "below the root");
  ScopedHandle root(os, os.OpenFolder(path.substr(0, 3)));
  CONTRACT_EXPECT(expect, root.valid());
  platform::WideText rest;
  for (char c : path.substr(3)) rest += static_cast<char16_t>(static_cast<unsigned char>(c));
  std::uint32_t error = 0;
  ScopedHandle file(os, os.OpenRelative(root.get(), rest, platform::RelativeOpen::FileForReading, error));
  CONTRACT_EXPECT(expect, file.valid());
  char bytes[32] = {};
  std::uint32_t read = 0;
  CONTRACT_EXPECT(expect, os.ReadFile(file.get(), bytes, sizeof bytes, read));
  CONTRACT_EXPECT_EQ(expect, Text(bytes, read), "below the root");
  // A folder on the way that is not there: the path, not the file, is missing.
  platform::WideText missing;
  for (char c : (folder + "\\missing\\relative.bin").substr(3)) {
    missing += static_cast<char16_t>(static_cast<unsigned char>(c));
  }
  ScopedHandle none(os, os.OpenRelative(root.get(), missing, platform::RelativeOpen::FileForReading, error));
  CONTRACT_EXPECT(expect, !none.valid());
  CONTRACT_EXPECT_EQ(expect, error, platform::kErrorPathNotFound);
}

// --- Mapping -----------------------------------------------------------------

CONTRACT_CHECK(EmptyFileCannotBeMapped, kBothFamilies) {
  const Text path = world.Folder() + "\\empty.bin";
  world.PutFile(path, "");
  ScopedHandle file(os, os.OpenFileForReading(path));
  CONTRACT_EXPECT(expect, file.valid());
  std::uint32_t size = 1;
  CONTRACT_EXPECT(expect, os.GetFileSize(file.get(), size));
  CONTRACT_EXPECT_EQ(expect, size, 0u);
  ScopedHandle mapping(os, os.CreateFileMapping(file.get(), 0));
  CONTRACT_EXPECT(expect, !mapping.valid());
}

// A read-only mapping cannot make the file longer.
CONTRACT_CHECK(MappingLongerThanTheFileFails, kBothFamilies) {
  const Text path = world.Folder() + "\\short.bin";
  world.PutFile(path, "abc");
  ScopedHandle file(os, os.OpenFileForReading(path));
  {
    ScopedHandle mapping(os, os.CreateFileMapping(file.get(), 4));
    CONTRACT_EXPECT(expect, !mapping.valid());
  }
  CONTRACT_EXPECT_EQ(expect, MappedBytes(os, file.get(), 3), "abc");
  CONTRACT_EXPECT_EQ(expect, MappedBytes(os, file.get(), 2), "ab");
}

// A mapping of the size read first keeps those bytes, whatever the file
// becomes; a new one sees the new size.
CONTRACT_CHECK(ViewOfAFileThatGrowsKeepsTheMappedBytes, kBothFamilies) {
  const Text path = world.Folder() + "\\growing.bin";
  world.PutFile(path, "first");
  ScopedHandle file(os, os.OpenFileForReading(path));
  ScopedHandle mapping(os, os.CreateFileMapping(file.get(), 5));
  CONTRACT_EXPECT(expect, mapping.valid());
  platform::ScopedView view(os, os.MapViewOfFile(mapping.get(), 0, 0));
  CONTRACT_EXPECT(expect, view.valid());
  world.Append(path, std::string(70000, 'g'));
  std::string seen(5, '\0');
  const unsigned char* start = view.get();
  CONTRACT_EXPECT(expect, os.ReadMappedBytes(start, 5, [&] { std::memcpy(&seen[0], start, 5); }));
  CONTRACT_EXPECT_EQ(expect, seen, "first");
  std::uint32_t size = 0;
  CONTRACT_EXPECT(expect, os.GetFileSize(file.get(), size));
  CONTRACT_EXPECT_EQ(expect, size, 70005u);
  // The whole size through the handle says the same, whatever was listed before.
  std::uint64_t fullSize = 0;
  CONTRACT_EXPECT(expect, os.GetFullFileSize(file.get(), fullSize));
  CONTRACT_EXPECT_EQ(expect, fullSize, 70005u);
  CONTRACT_EXPECT(expect, !os.GetFullFileSize(platform::kNoHandle, fullSize));
  CONTRACT_EXPECT_EQ(expect, fullSize, 70005u);
  CONTRACT_EXPECT_EQ(expect, MappedBytes(os, file.get(), 70005).size(), 70005u);
}

// --- Identity ----------------------------------------------------------------

CONTRACT_CHECK(OneFileUnderTwoNamesIsOneIdentity, kNtFamily) {
  const Text path = world.Folder() + "\\long name.bin";
  const Text second = world.Folder() + "\\second.bin";
  world.PutFile(path, "abc");
  world.AddSecondName(path, second);
  const platform::FileIdentity first = IdentityOf(os, path);
  CONTRACT_EXPECT(expect, first.known);
  CONTRACT_EXPECT(expect, platform::SameFile(first, IdentityOf(os, second)));
  CONTRACT_EXPECT(expect, platform::SameFile(first, IdentityOf(os, path)));
  // Both names count, through either; deleting one leaves the other reading the bytes.
  for (const Text& name : {path, second}) {
    ScopedHandle file(os, os.OpenFileForReading(name));
    platform::FileInformation information;
    CONTRACT_EXPECT(expect, os.GetFileInformationByHandle(file.get(), information));
    CONTRACT_EXPECT_EQ(expect, information.numberOfLinks, 2u);
  }
  // Where Windows lists the names (Vista and later; Wine 8.0 has no
  // FindFirstFileNameW, so this holds for the fake alone), both come, each
  // from the root of its volume: no drive letter before them.
  std::vector<Text> names;
  if (os.ListFileNames(path, names)) {
    CONTRACT_EXPECT_EQ(expect, names.size(), 2u);
    for (const Text& name : names) {
      CONTRACT_EXPECT(expect, platform::SamePath(name, path.substr(2)) || platform::SamePath(name, second.substr(2)));
    }
  }
  CONTRACT_EXPECT(expect, !os.ListFileNames(world.Folder() + "\\missing.bin", names));
  CONTRACT_EXPECT(expect, os.DeleteFile(second));
  {
    ScopedHandle file(os, os.OpenFileForReading(path));
    platform::FileInformation information;
    CONTRACT_EXPECT(expect, os.GetFileInformationByHandle(file.get(), information));
    CONTRACT_EXPECT_EQ(expect, information.numberOfLinks, 1u);
    std::uint64_t size = 0;
    CONTRACT_EXPECT(expect, os.GetFullFileSize(file.get(), size));
    CONTRACT_EXPECT_EQ(expect, size, 3u);
  }
}

CONTRACT_CHECK(TwoFilesWithTheSameBytesAreTwoIdentities, kNtFamily) {
  const Text a = world.Folder() + "\\a.bin";
  const Text b = world.Folder() + "\\b.bin";
  world.PutFile(a, "same");
  world.PutFile(b, "same");
  CONTRACT_EXPECT(expect, !platform::SameFile(IdentityOf(os, a), IdentityOf(os, b)));
  CONTRACT_EXPECT(expect, !IdentityOf(os, world.Folder() + "\\missing.bin").known);
}

// --- Deletion ----------------------------------------------------------------

CONTRACT_CHECK(DispositionDeletesAtTheClose, kNtFamily) {
  const Text path = world.Folder() + "\\deleted.bin";
  world.PutFile(path, "abc");
  const platform::FileIdentity digested = IdentityOf(os, path);
  {
    ScopedHandle deleter(os, os.OpenFileForDeletion(path));
    CONTRACT_EXPECT(expect, deleter.valid());
    platform::FileIdentity reached;
    CONTRACT_EXPECT(expect, os.GetFileIdentity(deleter.get(), reached));
    CONTRACT_EXPECT(expect, platform::SameFile(reached, digested));
    CONTRACT_EXPECT(expect, os.SetDeleteDisposition(deleter.get()));
  }
  CONTRACT_EXPECT(expect, !world.Exists(path));
  CONTRACT_EXPECT(expect, !os.DeleteFile(path));
  ScopedHandle missing(os, os.OpenFileForDeletion(path));
  CONTRACT_EXPECT(expect, !missing.valid());
}

// DELETE access is no write access: the open succeeds, the deletion is refused.
CONTRACT_CHECK(ReadOnlyFileIsNotDeleted, kNtFamily) {
  const Text path = world.Folder() + "\\read-only.bin";
  world.PutFile(path, "abc");
  world.MakeReadOnly(path);
  CONTRACT_EXPECT(expect, !os.DeleteFile(path));
  {
    ScopedHandle deleter(os, os.OpenFileForDeletion(path));
    CONTRACT_EXPECT(expect, deleter.valid());
    CONTRACT_EXPECT(expect, !os.SetDeleteDisposition(deleter.get()));
  }
  CONTRACT_EXPECT(expect, world.Exists(path));
}

// The deletion's own handle may clear the attribute; the disposition that
// follows through it then deletes, and one refused leaves the attribute as set.
// Only Windows shows that this needs the handle's FILE_WRITE_ATTRIBUTES and
// that attributes 0 change nothing (Wine checks neither for
// FileBasicInformation); the fake keeps both rules, with the requests of
// platform/requests.h, and the native deletion tests hold them.
CONTRACT_CHECK(ReadOnlyAttributeClearedThroughTheHandleLetsTheDispositionDelete, kNtFamily) {
  const Text path = world.Folder() + "\\cleared.bin";
  world.PutFile(path, "abc");
  world.MakeReadOnly(path);
  {
    ScopedHandle deleter(os, os.OpenFileForDeletion(path));
    platform::FileInformation information;
    CONTRACT_EXPECT(expect, os.GetFileInformationByHandle(deleter.get(), information));
    CONTRACT_EXPECT_EQ(expect, information.attributes & platform::kAttributeReadOnly, platform::kAttributeReadOnly);
    const std::uint32_t cleared = information.attributes & ~platform::kAttributeReadOnly;
    CONTRACT_EXPECT(expect, os.SetFileAttributesThroughHandle(deleter.get(), cleared));
    std::uint32_t error = 0;
    CONTRACT_EXPECT_EQ(expect, os.GetFileAttributes(path, error) & platform::kAttributeReadOnly, 0u);
    CONTRACT_EXPECT(expect, os.SetDeleteDisposition(deleter.get()));
  }
  CONTRACT_EXPECT(expect, !world.Exists(path));
  CONTRACT_EXPECT(expect, !os.SetFileAttributesThroughHandle(platform::kNoHandle, 0));
}

// 95/98/ME's way: the attribute cleared by path lets DeleteFileA delete.
CONTRACT_CHECK(ReadOnlyAttributeClearedByPathLetsDeleteFileDelete, kBothFamilies) {
  const Text path = world.Folder() + "\\cleared by path.bin";
  world.PutFile(path, "abc");
  world.MakeReadOnly(path);
  std::uint32_t error = 0;
  const std::uint32_t attributes = os.GetFileAttributes(path, error);
  CONTRACT_EXPECT_EQ(expect, attributes & platform::kAttributeReadOnly, platform::kAttributeReadOnly);
  CONTRACT_EXPECT(expect, !os.DeleteFile(path));
  CONTRACT_EXPECT(expect, os.SetFileAttributes(path, attributes & ~platform::kAttributeReadOnly));
  CONTRACT_EXPECT_EQ(expect, os.GetFileAttributes(path, error) & platform::kAttributeReadOnly, 0u);
  CONTRACT_EXPECT(expect, os.DeleteFile(path));
  CONTRACT_EXPECT(expect, !world.Exists(path));
  CONTRACT_EXPECT(expect, !os.SetFileAttributes(path, 0));
}

// Two handles that share delete: the disposition set through one takes the
// file when the last of them is closed.
CONTRACT_CHECK(DispositionWhileAnotherHandleIsOpenWaitsForItsClose, kNtFamily) {
  const Text path = world.Folder() + "\\pending.bin";
  world.PutFile(path, "abc");
  const Handle other = os.OpenFileForDeletion(path);
  CONTRACT_EXPECT(expect, Valid(other));
  {
    ScopedHandle deleter(os, os.OpenFileForDeletion(path));
    CONTRACT_EXPECT(expect, os.SetDeleteDisposition(deleter.get()));
  }
  CONTRACT_EXPECT(expect, world.Exists(path));
  if (Valid(other)) os.CloseHandle(other);
  CONTRACT_EXPECT(expect, !world.Exists(path));
}

// A delete disposition set while another program holds the file with
// DELETE access, sharing everything: the deletion is pending, and the file
// goes when the last handle to it closes, the holder's. On Windows it is
// pending at once: every open of the file is refused from then on, by path
// and relative to its folder, with ERROR_ACCESS_DENIED (STATUS_DELETE_PENDING),
// and so is a query of its attributes by path; the fake keeps that rule.
// Wine 8 lets those opens and that query in until the file goes.
CONTRACT_CHECK(PendingDeletionRefusesOpensUntilTheLastHandleCloses, kNtFamily) {
  const Text path = world.Folder() + "\\held.bin";
  world.PutFile(path, "abc");
  const bool windows = world.KeepsWindowsRules();
  std::unique_ptr<Other> holder = world.Hold(path, Holding::DeleteAccessSharingAll);
  {
    ScopedHandle deleter(os, os.OpenFileForDeletion(path));
    CONTRACT_EXPECT(expect, deleter.valid() && os.SetDeleteDisposition(deleter.get()));
    ScopedHandle whileMarking(os, os.OpenFileForReading(path));
    if (windows) CONTRACT_EXPECT(expect, !whileMarking.valid());
  }
  if (windows) {
    ScopedHandle reader(os, os.OpenFileForReading(path));
    CONTRACT_EXPECT(expect, !reader.valid());
    ScopedHandle deleter(os, os.OpenFileForDeletion(path));
    CONTRACT_EXPECT(expect, !deleter.valid());
    ScopedHandle folder(os, os.OpenFolder(world.Folder()));
    std::uint32_t error = 0;
    ScopedHandle relative(
        os, os.OpenRelative(folder.get(), u"held.bin", platform::RelativeOpen::FileForReading, error));
    CONTRACT_EXPECT(expect, folder.valid() && !relative.valid());
    CONTRACT_EXPECT_EQ(expect, error, platform::kErrorAccessDenied);
    error = 0;
    CONTRACT_EXPECT_EQ(expect, os.GetFileAttributes(path, error), platform::kInvalidFileAttributes);
    CONTRACT_EXPECT_EQ(expect, error, platform::kErrorAccessDenied);
  }
  holder->End();
  std::uint32_t error = 0;
  CONTRACT_EXPECT_EQ(expect, os.GetFileAttributes(path, error), platform::kInvalidFileAttributes);
  CONTRACT_EXPECT_EQ(expect, error, platform::kErrorFileNotFound);
  ScopedHandle reader(os, os.OpenFileForReading(path));
  CONTRACT_EXPECT(expect, !reader.valid());
}

// On Windows the mark is the file's, not the handle's: a holder with DELETE
// access may clear it through its own handle (FileDispositionInformation
// FALSE), and the file then stays when the last handle closes, reached
// again by opens; the fake keeps that rule. Wine 8 keeps the mark with the
// handle it was set through: the holder's call succeeds, and the file goes
// all the same.
CONTRACT_CHECK(HolderWithDeleteAccessMayTakeTheMarkBack, kNtFamily) {
  const Text path = world.Folder() + "\\taken back.bin";
  world.PutFile(path, "abc");
  const platform::FileIdentity before = IdentityOf(os, path);
  std::unique_ptr<Other> holder = world.Hold(path, Holding::DeleteAccessSharingAll);
  {
    ScopedHandle deleter(os, os.OpenFileForDeletion(path));
    CONTRACT_EXPECT(expect, deleter.valid() && os.SetDeleteDisposition(deleter.get()));
  }
  CONTRACT_EXPECT(expect, holder->TakeBackDeletion());
  CONTRACT_EXPECT(expect, platform::SameFile(IdentityOf(os, path), before));
  holder->End();
  if (!world.KeepsWindowsRules()) return;
  CONTRACT_EXPECT(expect, world.Exists(path));
  CONTRACT_EXPECT(expect, platform::SameFile(IdentityOf(os, path), before));
}

// --- Environment expansion -----------------------------------------------------

const char kDefined[] = "SWEEP_CONTRACT_DEFINED";
const char kUndefined[] = "SWEEP_CONTRACT_UNDEFINED";

// The size asked for counts the NUL, is the same whether the buffer was too
// small or large enough, and a buffer exactly that size takes the text.
// (Windows NT 4.0's ANSI version may ask for more than it needs in a
// double-byte code page; Wine and later Windows ask for exactly this.)
CONTRACT_CHECK(ExpansionSizeCountsTheNul, kBothFamilies) {
  world.SetEnvironment(kDefined, "value");
  const Text source = std::string("%") + kDefined + "%\\x";
  const Text expanded = "value\\x";
  const auto needed = static_cast<std::uint32_t>(expanded.size() + 1);
  char buffer[300];
  CONTRACT_EXPECT_EQ(expect, os.ExpandEnvironmentStrings(source, buffer, sizeof buffer), needed);
  CONTRACT_EXPECT_EQ(expect, Text(buffer), expanded);
  std::memset(buffer, 'x', sizeof buffer);
  CONTRACT_EXPECT_EQ(expect, os.ExpandEnvironmentStrings(source, buffer, needed), needed);
  CONTRACT_EXPECT_EQ(expect, Text(buffer), expanded);
  CONTRACT_EXPECT(expect, os.ExpandEnvironmentStrings(source, buffer, needed - 1) >= needed);
  CONTRACT_EXPECT(expect, os.ExpandEnvironmentStrings(source, buffer, 0) >= needed);
  const Text longValue(400, 'v');
  world.SetEnvironment(kDefined, longValue.c_str());
  CONTRACT_EXPECT_EQ(expect, os.ExpandEnvironmentStrings(source, buffer, sizeof buffer), 403u);
}

struct ExpansionCase {
  const char* source;
  const char* expanded;
  const char* expandedByWine;  // nullptr: as expanded
};

// Undefined references stay as written. What follows one differs: Windows
// reads its closing '%' as the opening of the next reference (so
// "%UNDEFINED%DEFINED%" gives "%UNDEFINED" and the value), as the fake
// does; Wine 8 goes on after that '%'. The cases where the two differ take
// either answer: the program must work on both, and location expansion is
// tested against the Windows reading with the fake and the fuzzer.
CONTRACT_CHECK(UndefinedVariablesStayAsWritten, kBothFamilies) {
  world.SetEnvironment(kDefined, "value");
  world.SetEnvironment(kUndefined, nullptr);
  const ExpansionCase cases[] = {
      {"%SWEEP_CONTRACT_UNDEFINED%\\x", "%SWEEP_CONTRACT_UNDEFINED%\\x", nullptr},
      {"%sweep_contract_defined%", "value", nullptr},
      {"%SWEEP_CONTRACT_UNDEFINED%SWEEP_CONTRACT_DEFINED%", "%SWEEP_CONTRACT_UNDEFINEDvalue",
       "%SWEEP_CONTRACT_UNDEFINED%SWEEP_CONTRACT_DEFINED%"},
      {"%%SWEEP_CONTRACT_DEFINED%", "%value", "%%SWEEP_CONTRACT_DEFINED%"},
      {"100%", "100%", nullptr},
      {"%%", "%%", nullptr},
      {"a%SWEEP_CONTRACT_DEFINED", "a%SWEEP_CONTRACT_DEFINED", nullptr},
      {"%SWEEP_CONTRACT_DEFINED%%SWEEP_CONTRACT_DEFINED%", "valuevalue", nullptr},
  };
  for (const ExpansionCase& c : cases) {
    char buffer[300] = {};
    os.ExpandEnvironmentStrings(c.source, buffer, sizeof buffer);
    const Text got = buffer;
    if (c.expandedByWine != nullptr && got == c.expandedByWine) continue;
    CONTRACT_EXPECT_EQ(expect, got, c.expanded);
  }
}

// --- Registry strings ------------------------------------------------------------

const char kKey[] = "SOFTWARE\\SmartKiller Sweep contract";

long Query(Services& os, const char* subkey, const char* name, unsigned char* buffer,
           std::uint32_t& size) {
  platform::ScopedKey key(os);
  if (!key.Open(platform::RootKey::LocalMachine, subkey)) return -1;
  return os.RegQueryValue(key.get(), name, buffer, size);
}

// The size is of the data as stored, with the NUL it was stored with. A
// string stored without one comes back as stored; Windows counts only its
// bytes, Wine adds a NUL and counts it. The check takes either, since the
// registry reader ends the text at a NUL or at the size, whichever comes first.
CONTRACT_CHECK(RegistryStringsComeBackAsStored, kBothFamilies) {
  world.SetRegistryString(kKey, "WithNul", std::string("C:\\A\0", 5));
  world.SetRegistryString(kKey, "WithoutNul", "C:\\B");
  unsigned char buffer[512];
  std::memset(buffer, 'x', sizeof buffer);
  std::uint32_t size = 512;
  CONTRACT_EXPECT_EQ(expect, Query(os, kKey, "WithNul", buffer, size), platform::kErrorSuccess);
  CONTRACT_EXPECT_EQ(expect, size, 5u);
  CONTRACT_EXPECT_EQ(expect, std::string(reinterpret_cast<char*>(buffer), 5), std::string("C:\\A\0", 5));
  std::memset(buffer, 'x', sizeof buffer);
  size = 512;
  CONTRACT_EXPECT_EQ(expect, Query(os, kKey, "WithoutNul", buffer, size), platform::kErrorSuccess);
  CONTRACT_EXPECT(expect, size == 4 || (size == 5 && buffer[4] == '\0'));
  CONTRACT_EXPECT_EQ(expect, std::string(reinterpret_cast<char*>(buffer), 4), "C:\\B");
  // The key's name may end with a backslash, as the program's does.
  size = 512;
  CONTRACT_EXPECT_EQ(expect, Query(os, (std::string(kKey) + "\\").c_str(), "WithNul", buffer, size),
                     platform::kErrorSuccess);
}

CONTRACT_CHECK(LongRegistryStringAsksForMoreRoom, kBothFamilies) {
  const std::string stored = std::string(600, 'l') + '\0';
  world.SetRegistryString(kKey, "Long", stored);
  unsigned char buffer[512];
  std::uint32_t size = 512;
  CONTRACT_EXPECT_EQ(expect, Query(os, kKey, "Long", buffer, size), platform::kErrorMoreData);
  CONTRACT_EXPECT_EQ(expect, size, 601u);
  size = 512;
  CONTRACT_EXPECT_EQ(expect, Query(os, kKey, "Missing", buffer, size), 2L);  // ERROR_FILE_NOT_FOUND
  platform::Handle key = platform::kNoHandle;
  CONTRACT_EXPECT_EQ(expect, os.RegOpenKey(platform::RootKey::LocalMachine,
                                           "SOFTWARE\\SmartKiller Sweep contract missing", key),
                     2L);
}

// --- The Event Log's registration and events ------------------------------------

// A name no key below kKey has yet: the registry outlives a run under Wine,
// and the runs of one prefix may meet within a second.
Text FreshSubkey(Services& os) {
  platform::SystemTime now;
  os.GetSystemTime(now);
  static unsigned made = 0;
  const Text stamp = std::to_string(now.year) + "-" + std::to_string(now.month) + "-" + std::to_string(now.day) +
                     " " + std::to_string(now.hour) + "." + std::to_string(now.minute) + "." +
                     std::to_string(now.second);
  for (;;) {
    const Text name = "Created " + stamp + " #" + std::to_string(++made);
    Handle key = platform::kNoHandle;
    const long opened = os.RegOpenKeyToQuery(platform::RootKey::LocalMachine, Text(kKey) + "\\" + name, 0, key);
    if (opened == platform::kErrorSuccess) {
      os.RegCloseKey(key);
      continue;
    }
    return name;
  }
}

// A key is created once (the second time it is only opened) and takes values
// through the handle that created it. (Windows refuses values through the
// handle opened for creating subkeys, as the fake does; Wine does not check.)
CONTRACT_CHECK(KeyIsCreatedOnceAndTakesItsValues, kBothFamilies) {
  world.SetRegistryString(kKey, "Present", std::string("x\0", 2));
  Handle parent = platform::kNoHandle;
  CONTRACT_EXPECT_EQ(expect, os.RegOpenKeyForSubkeys(platform::RootKey::LocalMachine, kKey, parent),
                     platform::kErrorSuccess);
  const Text subkey = FreshSubkey(os);
  Handle key = platform::kNoHandle;
  bool created = false;
  CONTRACT_EXPECT_EQ(expect, os.RegCreateKeyEx(parent, subkey, platform::kRegOptionNonVolatile, key, created), platform::kErrorSuccess);
  CONTRACT_EXPECT(expect, created);
  const std::string file = std::string("%SystemRoot%\\x.dll") + '\0';
  CONTRACT_EXPECT_EQ(expect, os.RegSetValue(key, "File", platform::kRegExpandSz, file), platform::kErrorSuccess);
  CONTRACT_EXPECT_EQ(expect, os.RegSetValue(key, "Types", platform::kRegDword, std::string("\x07\0\0\0", 4)),
                     platform::kErrorSuccess);
  os.RegCloseKey(key);
  Handle again = platform::kNoHandle;
  created = true;
  CONTRACT_EXPECT_EQ(expect, os.RegCreateKeyEx(parent, subkey, platform::kRegOptionNonVolatile, again, created), platform::kErrorSuccess);
  CONTRACT_EXPECT(expect, !created);
  if (again != platform::kNoHandle) os.RegCloseKey(again);
  os.RegCloseKey(parent);
  unsigned char buffer[64] = {};
  std::uint32_t size = sizeof buffer;
  const Text path = Text(kKey) + "\\" + subkey;
  CONTRACT_EXPECT_EQ(expect, Query(os, path.c_str(), "File", buffer, size), platform::kErrorSuccess);
  CONTRACT_EXPECT_EQ(expect, std::string(reinterpret_cast<char*>(buffer), size), file);
  size = sizeof buffer;
  CONTRACT_EXPECT_EQ(expect, Query(os, path.c_str(), "Types", buffer, size), platform::kErrorSuccess);
  CONTRACT_EXPECT_EQ(expect, std::string(reinterpret_cast<char*>(buffer), size), std::string("\x07\0\0\0", 4));
  Handle missing = platform::kNoHandle;
  CONTRACT_EXPECT_EQ(expect, os.RegOpenKeyForSubkeys(platform::RootKey::LocalMachine,
                                                     "SOFTWARE\\SmartKiller Sweep contract missing", missing),
                     2L);  // ERROR_FILE_NOT_FOUND
}

// Each key takes only what its access allows, as Windows and Wine check it
// on the handle: the key opened for subkeys sets no value, one created to
// set values is not read through. That a key opened to query creates no
// subkey (KEY_CREATE_SUB_KEY on the parent) only Windows shows: Wine
// creates it all the same. The fake keeps all three rules on the access
// platform/system_requests.h chooses, and the native Event Log tests fail
// when either key is opened with read access only.
CONTRACT_CHECK(KeyTakesOnlyWhatItsAccessAllows, kNtFamily) {
  world.SetRegistryString(kKey, "Present", std::string("x\0", 2));
  platform::ScopedKey parent(os);
  CONTRACT_EXPECT_EQ(expect, parent.Took(os.RegOpenKeyForSubkeys(platform::RootKey::LocalMachine, kKey, parent.out())),
                     platform::kErrorSuccess);
  CONTRACT_EXPECT_EQ(expect, os.RegSetValue(parent.get(), "Refused", platform::kRegSz, std::string("x\0", 2)),
                     platform::kErrorAccessDenied);
  const Text subkey = FreshSubkey(os);
  platform::ScopedKey queried(os);
  CONTRACT_EXPECT_EQ(expect,
                     queried.Took(os.RegOpenKeyToQuery(platform::RootKey::LocalMachine, kKey, 0, queried.out())),
                     platform::kErrorSuccess);
  platform::ScopedKey key(os);
  bool created = false;
  CONTRACT_EXPECT_EQ(
      expect, key.Took(os.RegCreateKeyEx(parent.get(), subkey, platform::kRegOptionNonVolatile, key.out(), created)),
      platform::kErrorSuccess);
  CONTRACT_EXPECT_EQ(expect, os.RegSetValue(key.get(), "Types", platform::kRegDword, std::string("\x07\0\0\0", 4)),
                     platform::kErrorSuccess);
  std::uint32_t type = 0;
  CONTRACT_EXPECT_EQ(expect, os.RegQueryValueType(key.get(), "Types", type), platform::kErrorAccessDenied);
  CONTRACT_EXPECT_EQ(expect, os.RegQueryValueType(queried.get(), "Present", type), platform::kErrorSuccess);
}

// The type of a value, asked through a key opened to read values.
long TypeOf(Services& os, const Text& subkey, std::uint32_t options, const Text& name, std::uint32_t& type) {
  platform::ScopedKey key(os);
  const long opened = key.Took(os.RegOpenKeyToQuery(platform::RootKey::LocalMachine, subkey, options, key.out()));
  if (opened != platform::kErrorSuccess) return -opened;
  return os.RegQueryValueType(key.get(), name, type);
}

// A registry link leading to a key that is not there: every open follows
// it and finds nothing, but REG_OPTION_OPEN_LINK opens the link itself, its
// SymbolicLinkValue a REG_LINK. Created with that option, the link is only
// opened (not created, its target neither); created without it, the link
// is followed and its target created. A link on the way to a key is
// followed with the option too, and a plain key opened with it is itself.
CONTRACT_CHECK(RegistryLinkIsTakenAsItselfOnlyWithTheOption, kNtFamily) {
  const Text folder = Text(kKey) + "\\Links " + FreshSubkey(os);
  const Text link = folder + "\\link";
  const Text target = folder + "\\target";
  world.SetRegistryString(folder, "Present", std::string("x\0", 2));
  world.MakeRegistryLink(link, target);
  Handle key = platform::kNoHandle;
  CONTRACT_EXPECT_EQ(expect, os.RegOpenKey(platform::RootKey::LocalMachine, link, key), 2L);
  std::uint32_t type = 0;
  CONTRACT_EXPECT_EQ(expect, TypeOf(os, link, 0, "SymbolicLinkValue", type), -2L);
  CONTRACT_EXPECT_EQ(expect, TypeOf(os, link, platform::kRegOptionOpenLink, "SymbolicLinkValue", type),
                     platform::kErrorSuccess);
  CONTRACT_EXPECT_EQ(expect, type, platform::kRegLink);
  type = 99;
  CONTRACT_EXPECT_EQ(expect, TypeOf(os, link, platform::kRegOptionOpenLink, "Missing", type), 2L);
  CONTRACT_EXPECT_EQ(expect, type, 99u);
  CONTRACT_EXPECT_EQ(expect, TypeOf(os, folder, platform::kRegOptionOpenLink, "SymbolicLinkValue", type), 2L);
  CONTRACT_EXPECT_EQ(expect, TypeOf(os, folder, platform::kRegOptionOpenLink, "Present", type),
                     platform::kErrorSuccess);
  CONTRACT_EXPECT_EQ(expect, type, platform::kRegSz);
  CONTRACT_EXPECT_EQ(expect, TypeOf(os, folder + "\\missing", platform::kRegOptionOpenLink, "Present", type), -2L);

  platform::ScopedKey parent(os);
  CONTRACT_EXPECT_EQ(expect, parent.Took(os.RegOpenKeyForSubkeys(platform::RootKey::LocalMachine, folder,
                                                                 parent.out())),
                     platform::kErrorSuccess);
  bool created = true;
  {
    platform::ScopedKey opened(os);
    CONTRACT_EXPECT_EQ(expect,
                       opened.Took(os.RegCreateKeyEx(parent.get(), "link",
                                                     platform::kRegOptionNonVolatile | platform::kRegOptionOpenLink,
                                                     opened.out(), created)),
                       platform::kErrorSuccess);
    CONTRACT_EXPECT(expect, !created);
  }
  CONTRACT_EXPECT_EQ(expect, os.RegOpenKey(platform::RootKey::LocalMachine, target, key), 2L);
  CONTRACT_EXPECT_EQ(expect, TypeOf(os, link, platform::kRegOptionOpenLink, "SymbolicLinkValue", type),
                     platform::kErrorSuccess);
  CONTRACT_EXPECT_EQ(expect, type, platform::kRegLink);
  {
    platform::ScopedKey followed(os);
    created = false;
    CONTRACT_EXPECT_EQ(expect,
                       followed.Took(os.RegCreateKeyEx(parent.get(), "link", platform::kRegOptionNonVolatile,
                                                       followed.out(), created)),
                       platform::kErrorSuccess);
    CONTRACT_EXPECT(expect, created);
  }
  platform::ScopedKey reached(os);
  CONTRACT_EXPECT(expect, reached.Open(platform::RootKey::LocalMachine, target));
  world.SetRegistryString(target + "\\inner", "Inner", std::string("y\0", 2));
  CONTRACT_EXPECT_EQ(expect, TypeOf(os, link + "\\inner", platform::kRegOptionOpenLink, "Inner", type),
                     platform::kErrorSuccess);
  CONTRACT_EXPECT_EQ(expect, type, platform::kRegSz);
}

// --- The autostart entries' calls ------------------------------------------------

// A key's values are listed one index at a time (their order is the
// registry's), each with its type and data; data longer than asked for
// comes as ERROR_MORE_DATA and nothing else, and the next index goes on.
// A value is read again by name and deleted through a key opened with
// KEY_SET_VALUE; once gone it reads, and deletes, as ERROR_FILE_NOT_FOUND.
CONTRACT_CHECK(ValuesAreListedReadAgainAndDeleted, kBothFamilies) {
  const Text subkey = Text(kKey) + "\\Values " + FreshSubkey(os);
  world.SetRegistryString(subkey, "Short", std::string("C:\\a.exe\0", 9));
  world.SetRegistryString(subkey, "Long", std::string(100, 'x') + '\0');
  platform::ScopedKey key(os);
  CONTRACT_EXPECT_EQ(expect,
                     key.Took(os.RegOpenKeyWithAccess(platform::RootKey::LocalMachine, subkey, 0,
                                                      platform::kKeyQueryValue, key.out())),
                     platform::kErrorSuccess);
  std::vector<Text> listed;
  long past = 0;
  for (std::uint32_t index = 0; index < 4; ++index) {
    Text name = "untouched";
    std::uint32_t type = 99;
    std::string data = "untouched";
    const long result = os.RegEnumValue(key.get(), index, 50, name, type, data);
    if (result == platform::kErrorMoreData) {
      CONTRACT_EXPECT_EQ(expect, data, "untouched");
      listed.push_back("(too long)");
      continue;
    }
    if (result != platform::kErrorSuccess) {
      past = result;
      break;
    }
    CONTRACT_EXPECT_EQ(expect, name, "Short");
    CONTRACT_EXPECT_EQ(expect, type, platform::kRegSz);
    CONTRACT_EXPECT_EQ(expect, data, std::string("C:\\a.exe\0", 9));
    listed.push_back(name);
  }
  CONTRACT_EXPECT_EQ(expect, listed.size(), 2u);
  CONTRACT_EXPECT_EQ(expect, past, platform::kErrorNoMoreItems);
  std::uint32_t type = 0;
  std::string data;
  CONTRACT_EXPECT_EQ(expect, os.RegQueryValueData(key.get(), "short", 50, type, data), platform::kErrorSuccess);
  CONTRACT_EXPECT_EQ(expect, data, std::string("C:\\a.exe\0", 9));
  data = "untouched";
  CONTRACT_EXPECT_EQ(expect, os.RegQueryValueData(key.get(), "Long", 50, type, data), platform::kErrorMoreData);
  CONTRACT_EXPECT_EQ(expect, data, "untouched");
  CONTRACT_EXPECT_EQ(expect, os.RegQueryValueData(key.get(), "Missing", 50, type, data), 2L);

  platform::ScopedKey writable(os);
  CONTRACT_EXPECT_EQ(expect,
                     writable.Took(os.RegOpenKeyWithAccess(platform::RootKey::LocalMachine, subkey, 0,
                                                           platform::kKeyQueryValue | platform::kKeySetValue,
                                                           writable.out())),
                     platform::kErrorSuccess);
  CONTRACT_EXPECT_EQ(expect, os.RegDeleteValue(writable.get(), "Short"), platform::kErrorSuccess);
  CONTRACT_EXPECT_EQ(expect, os.RegQueryValueData(writable.get(), "Short", 50, type, data), 2L);
  CONTRACT_EXPECT_EQ(expect, os.RegDeleteValue(writable.get(), "Short"), 2L);
  CONTRACT_EXPECT_EQ(expect, os.RegQueryValueData(key.get(), "Long", 200, type, data), platform::kErrorSuccess);
  Handle missing = platform::kNoHandle;
  CONTRACT_EXPECT_EQ(expect,
                     os.RegOpenKeyWithAccess(platform::RootKey::LocalMachine, subkey + "\\missing", 0,
                                             platform::kKeyQueryValue, missing),
                     2L);
}

// A key's subkeys are listed one index at a time, then ERROR_NO_MORE_ITEMS;
// HKEY_USERS opens as itself by an empty name, its hives listed the same way.
CONTRACT_CHECK(SubkeysAreListedAndTheUsersRootOpens, kBothFamilies) {
  const Text subkey = Text(kKey) + "\\Subkeys " + FreshSubkey(os);
  world.SetRegistryString(subkey + "\\One", "x", std::string("1\0", 2));
  world.SetRegistryString(subkey + "\\Two", "x", std::string("2\0", 2));
  platform::ScopedKey key(os);
  CONTRACT_EXPECT_EQ(expect,
                     key.Took(os.RegOpenKeyWithAccess(platform::RootKey::LocalMachine, subkey, 0,
                                                      platform::kKeyEnumerateSubKeys, key.out())),
                     platform::kErrorSuccess);
  std::vector<Text> names;
  Text name;
  for (std::uint32_t index = 0; os.RegEnumKey(key.get(), index, name) == platform::kErrorSuccess && index < 4;
       ++index) {
    names.push_back(platform::AsciiUpper(name));
  }
  std::sort(names.begin(), names.end());
  CONTRACT_EXPECT_EQ(expect, names.size(), 2u);
  if (names.size() == 2) {
    CONTRACT_EXPECT_EQ(expect, names[0], "ONE");
    CONTRACT_EXPECT_EQ(expect, names[1], "TWO");
  }
  CONTRACT_EXPECT_EQ(expect, os.RegEnumKey(key.get(), 2, name), platform::kErrorNoMoreItems);
  platform::ScopedKey users(os);
  CONTRACT_EXPECT_EQ(expect,
                     users.Took(os.RegOpenKeyWithAccess(platform::RootKey::Users, "", 0,
                                                        platform::kKeyEnumerateSubKeys, users.out())),
                     platform::kErrorSuccess);
  const long first = os.RegEnumKey(users.get(), 0, name);
  CONTRACT_EXPECT(expect, first == platform::kErrorSuccess || first == platform::kErrorNoMoreItems);
}

// IsWow64Process answers (XP SP2 and later, Wine); GetShortPathName gives a
// path that reaches the same file, and nothing for a file not there.
CONTRACT_CHECK(WowAnswersAndShortPathsReachTheFile, kNtFamily) {
  bool wow64 = false;
  CONTRACT_EXPECT(expect, os.IsWow64Process(wow64));
  const Text path = world.Folder() + "\\A long file name.exe";
  world.PutFile(path, "MZ short path");
  char buffer[600] = {};
  const std::uint32_t length = os.GetShortPathName(path, buffer, sizeof buffer);
  CONTRACT_EXPECT(expect, length > 0 && length < sizeof buffer);
  const Text shortPath(buffer, length < sizeof buffer ? length : 0);
  CONTRACT_EXPECT(expect, platform::IsFullPath(shortPath));
  std::uint32_t error = 0;
  CONTRACT_EXPECT(expect, os.GetFileAttributes(shortPath, error) != platform::kInvalidFileAttributes);
  CONTRACT_EXPECT_EQ(expect, os.GetShortPathName(world.Folder() + "\\missing.exe", buffer, sizeof buffer), 0u);
}

// A source opens, takes events with and without strings, and closes; an
// unregistered source is no error. (Under Wine these calls are stubs that
// succeed: this pins only that the program's use of them stays valid.)
CONTRACT_CHECK(EventSourceTakesEventsAndCloses, kNtFamily) {
  const Handle source = os.RegisterEventSource("SmartKiller Sweep contract");
  CONTRACT_EXPECT(expect, source != platform::kNoHandle);
  if (source == platform::kNoHandle) return;
  CONTRACT_EXPECT(expect, os.ReportEvent(source, platform::kEventInformation, 100, {u"one", u"D:\\x\\\u0416.exe"}));
  CONTRACT_EXPECT(expect, os.ReportEvent(source, platform::kEventError, 203, {}));
  CONTRACT_EXPECT(expect, os.DeregisterEventSource(source));
}

// A text of the program's in the code page widens to UTF-16: ASCII as it
// is, a character of the code page ('\xE9' is "é" in the fake's Latin-1 and
// in the cp1252 Wine uses here) as itself.
CONTRACT_CHECK(TextWidensToUtf16, kNtFamily) {
  platform::WideText wide;
  CONTRACT_EXPECT(expect, os.WidenText("C:\\caf\xE9 <U+0416>.exe", wide));
  CONTRACT_EXPECT(expect, wide == platform::WideText(u"C:\\caf\u00E9 <U+0416>.exe"));
  CONTRACT_EXPECT(expect, os.WidenText("", wide) && wide.empty());
}

// --- Standard output -----------------------------------------------------------

CONTRACT_CHECK(StandardOutputTakesEveryByteWritten, kBothFamilies) {
  world.CaptureStandardOutput();
  const Handle output = os.GetStandardOutput();
  CONTRACT_EXPECT(expect, Valid(output));
  std::uint32_t written = 99;
  CONTRACT_EXPECT(expect, os.WriteFile(output, "line\r\n", 6, written));
  CONTRACT_EXPECT_EQ(expect, written, 6u);
  written = 99;
  CONTRACT_EXPECT(expect, os.WriteFile(output, "", 0, written));
  CONTRACT_EXPECT_EQ(expect, written, 0u);
  CONTRACT_EXPECT(expect, os.WriteFile(output, "\x7f\xe9", 2, written));
  CONTRACT_EXPECT_EQ(expect, world.CapturedOutput(), "line\r\n\x7f\xe9");
  written = 99;
  CONTRACT_EXPECT(expect, !os.WriteFile(platform::kNoHandle, "x", 1, written));
  CONTRACT_EXPECT_EQ(expect, written, 0u);
}

// --- Folder listing ------------------------------------------------------------

// What FindFirstFile and FindNextFile gave for a pattern, to its end.
struct Listing {
  bool started = false;
  std::uint32_t error = 0;  // FindFirstFile's when it failed, else FindNextFile's last
  std::vector<platform::FindData> entries;
  const platform::FindData* Find(const Text& name) const {
    for (const platform::FindData& entry : entries) {
      if (platform::AsciiUpper(entry.fileName) == platform::AsciiUpper(name)) return &entry;
    }
    return nullptr;
  }
  // The one entry whose name has a '?', or nullptr.
  const platform::FindData* WithQuestionMark() const {
    const platform::FindData* found = nullptr;
    for (const platform::FindData& entry : entries) {
      if (std::strchr(entry.fileName, '?') != nullptr) found = found == nullptr ? &entry : nullptr;
    }
    return found;
  }
  Text Names() const {
    Text names;
    for (const platform::FindData& entry : entries) names += Text(entry.fileName) + "|";
    return names;
  }
};

Listing List(Services& os, const Text& pattern) {
  Listing listing;
  platform::FindData data;
  platform::ScopedFind find(os, os.FindFirstFile(pattern, data, listing.error));
  listing.started = find.valid();
  if (!find.valid()) return listing;
  do {
    listing.entries.push_back(data);
  } while (os.FindNextFile(find.get(), data, listing.error) && listing.entries.size() < 1000);
  return listing;
}

platform::FileIdentity FolderIdentityOf(Services& os, const Text& path) {
  platform::FileIdentity identity;
  ScopedHandle folder(os, os.OpenFolder(path));
  if (folder.valid()) os.GetFileIdentity(folder.get(), identity);
  return identity;
}

std::string ReadAll(Services& os, const Text& path) {
  ScopedHandle file(os, os.OpenFileForReading(path));
  if (!file.valid()) return "(not opened)";
  std::string bytes;
  char buffer[512];
  std::uint32_t read = 0;
  while (os.ReadFile(file.get(), buffer, sizeof buffer, read) && read != 0) bytes.append(buffer, read);
  return bytes;
}

constexpr std::uint32_t kArchive = 0x20;   // FILE_ATTRIBUTE_ARCHIVE, which a new file gets
constexpr std::uint32_t kReadOnly = 0x01;  // FILE_ATTRIBUTE_READONLY
constexpr std::uint32_t kReadByTheWalk = platform::kAttributeDirectory | platform::kAttributeReparsePoint |
                                         platform::kAttributeOffline | kReadOnly;

// A folder lists "." and ".." (folders both), then its entries in no order
// the walk relies on, then ends with ERROR_NO_MORE_FILES; an empty folder
// still lists the two, so only a drive's root can list nothing at all.
// Sizes are the files' own. Of the attributes, those the walk reads are
// pinned (folder, reparse point, offline; read-only besides): a new file's
// archive attribute is not, since setting the read-only one
// (SetFileAttributesA) replaces it on Windows.
CONTRACT_CHECK(FolderListsItsEntriesWithAttributesAndSizes, kBothFamilies) {
  const Text folder = world.Folder() + "\\tree";
  world.PutFolder(folder);
  world.PutFolder(folder + "\\sub");
  world.PutFile(folder + "\\three.bin", "abc");
  world.PutFile(folder + "\\empty.bin", "");
  world.PutFile(folder + "\\large.bin", std::string(70000, 'f'));
  world.MakeReadOnly(folder + "\\large.bin");
  world.PutFile(folder + "\\sub\\inner.bin", "inner");
  const Listing listing = List(os, folder + "\\*");
  CONTRACT_EXPECT(expect, listing.started);
  CONTRACT_EXPECT_EQ(expect, listing.error, platform::kErrorNoMoreFiles);
  CONTRACT_EXPECT_EQ(expect, listing.entries.size(), 6u);
  struct Expected {
    const char* name;
    std::uint32_t attributes;
    std::uint32_t size;
  };
  const Expected expected[] = {{".", platform::kAttributeDirectory, 0},
                               {"..", platform::kAttributeDirectory, 0},
                               {"sub", platform::kAttributeDirectory, 0},
                               {"three.bin", 0, 3},
                               {"empty.bin", 0, 0},
                               {"large.bin", kReadOnly, 70000}};
  for (const Expected& entry : expected) {
    const platform::FindData* found = listing.Find(entry.name);
    CONTRACT_EXPECT(expect, found != nullptr);
    if (found == nullptr) continue;
    CONTRACT_EXPECT_EQ(expect, Text(found->fileName), Text(entry.name));  // in the case it was given
    CONTRACT_EXPECT_EQ(expect, found->attributes & kReadByTheWalk, entry.attributes);
    if ((entry.attributes & platform::kAttributeDirectory) != 0) continue;
    CONTRACT_EXPECT_EQ(expect, found->sizeLow, entry.size);
    CONTRACT_EXPECT_EQ(expect, found->sizeHigh, 0u);
  }
  const Listing sub = List(os, folder + "\\sub\\*");
  CONTRACT_EXPECT(expect, sub.Find(".") != nullptr && sub.Find("..") != nullptr);
  CONTRACT_EXPECT(expect, sub.Find("inner.bin") != nullptr);
  CONTRACT_EXPECT_EQ(expect, sub.entries.size(), 3u);
  world.PutFolder(folder + "\\void");
  const Listing empty = List(os, folder + "\\void\\*");
  CONTRACT_EXPECT(expect, empty.started);
  CONTRACT_EXPECT_EQ(expect, empty.Names(), ".|..|");
  CONTRACT_EXPECT_EQ(expect, empty.error, platform::kErrorNoMoreFiles);
  // A folder that is not there, and one that is a file, list nothing.
  const Listing missing = List(os, folder + "\\missing\\*");
  CONTRACT_EXPECT(expect, !missing.started);
  CONTRACT_EXPECT_EQ(expect, missing.error, platform::kErrorPathNotFound);
  CONTRACT_EXPECT(expect, !List(os, folder + "\\three.bin\\*").started);
}


// A link to a folder lists as a folder that is a reparse point, which the
// walk never enters; opened or listed through, it reaches the target. Its
// dwReserved0 (the reparse tag on Windows) is not pinned: Wine leaves it
// undefined, and the walk reads no tag of a folder.
CONTRACT_CHECK(LinkToAFolderListsAsAReparsePoint, kNtFamily) {
  const Text target = world.Folder() + "\\target";
  const Text link = world.Folder() + "\\link";
  world.PutFolder(target);
  world.PutFile(target + "\\behind.bin", "behind");
  world.LinkToFolder(link, target);
  const Listing listing = List(os, world.Folder() + "\\*");
  const platform::FindData* entry = listing.Find("link");
  CONTRACT_EXPECT(expect, entry != nullptr);
  if (entry != nullptr) {
    CONTRACT_EXPECT_EQ(expect, entry->attributes & (platform::kAttributeDirectory | platform::kAttributeReparsePoint),
                       platform::kAttributeDirectory | platform::kAttributeReparsePoint);
  }
  const platform::FindData* plain = listing.Find("target");
  CONTRACT_EXPECT(expect, plain != nullptr && (plain->attributes & platform::kAttributeReparsePoint) == 0);
  CONTRACT_EXPECT(expect, List(os, link + "\\*").Find("behind.bin") != nullptr);
  const platform::FileIdentity reached = FolderIdentityOf(os, link);
  CONTRACT_EXPECT(expect, reached.known);
  CONTRACT_EXPECT(expect, platform::SameFile(reached, FolderIdentityOf(os, target)));
}

// A symbolic link to a file lists one of two ways. Windows: a reparse point
// with IO_REPARSE_TAG_SYMLINK, which the walk counts and does not follow.
// Wine: a plain file with its target's attributes and size, so the walk
// opens it; the check takes either. Both open it as its target, so its
// identity is the target's: what keeps a file behind such a link on another
// volume from being acted on, and the other name of a file on the same one
// from being reported twice.
CONTRACT_CHECK(LinkToAFileOpensAsItsTarget, kNtFamily) {
  const Text target = world.Folder() + "\\target.bin";
  const Text link = world.Folder() + "\\link.bin";
  world.PutFile(target, "the target");
  world.LinkToFile(link, target);
  const Listing listing = List(os, world.Folder() + "\\*");
  const platform::FindData* entry = listing.Find("link.bin");
  CONTRACT_EXPECT(expect, entry != nullptr);
  if (entry != nullptr) {
    const bool asWindows = (entry->attributes & platform::kAttributeReparsePoint) != 0 &&
                           entry->reserved0 == platform::kReparseTagSymlink;
    const bool asWine = entry->attributes == kArchive && entry->sizeLow == 10;
    CONTRACT_EXPECT(expect, asWindows || asWine);
    CONTRACT_EXPECT_EQ(expect, entry->attributes & platform::kAttributeDirectory, 0u);
  }
  const platform::FileIdentity reached = IdentityOf(os, link);
  CONTRACT_EXPECT(expect, reached.known);
  CONTRACT_EXPECT(expect, platform::SameFile(reached, IdentityOf(os, target)));
  CONTRACT_EXPECT_EQ(expect, ReadAll(os, link), "the target");
}

bool IsShortName(const Text& name) {
  const std::size_t dot = name.find('.');
  const Text base = name.substr(0, dot);
  const Text extension = dot == Text::npos ? Text() : name.substr(dot + 1);
  return !base.empty() && base.size() <= 8 && extension.size() <= 3 &&
         extension.find('.') == Text::npos && name.find_first_of(" ?*") == Text::npos &&
         name == platform::AsciiUpper(name);
}

// A long name comes with an 8.3 name, which opens the same file and lists
// the same folder. The form of the 8.3 name is the file system's (Windows
// gives "ALONGF~1.TEX", Wine "A_LO~RBX.TEX"), so only its shape is pinned.
// (Windows may have 8.3 names turned off on a volume; then a name outside
// the code page cannot be reached at all, and the walk counts it.)
CONTRACT_CHECK(LongNameHasAShortNameThatOpensIt, kBothFamilies) {
  const Text folder = world.Folder();
  world.PutFile(folder + "\\a long file name.text", "long");
  world.PutFolder(folder + "\\a long folder name");
  world.PutFile(folder + "\\a long folder name\\in.bin", "in");
  world.PutFile(folder + "\\SHORT.BIN", "short");
  const Listing listing = List(os, folder + "\\*");
  const platform::FindData* file = listing.Find("a long file name.text");
  const platform::FindData* sub = listing.Find("a long folder name");
  const platform::FindData* plain = listing.Find("SHORT.BIN");
  CONTRACT_EXPECT(expect, file != nullptr && sub != nullptr && plain != nullptr);
  if (file == nullptr || sub == nullptr || plain == nullptr) return;
  CONTRACT_EXPECT(expect, IsShortName(file->alternateFileName));
  CONTRACT_EXPECT(expect, IsShortName(sub->alternateFileName));
  // A name that is its own 8.3 name gets none besides.
  CONTRACT_EXPECT_EQ(expect, Text(plain->alternateFileName), "");
  const Text byShortName = folder + "\\" + file->alternateFileName;
  CONTRACT_EXPECT_EQ(expect, ReadAll(os, byShortName), "long");
  CONTRACT_EXPECT(expect, platform::SameFile(IdentityOf(os, byShortName),
                                             IdentityOf(os, folder + "\\a long file name.text")));
  const Text subByShortName = folder + "\\" + sub->alternateFileName;
  CONTRACT_EXPECT(expect, List(os, subByShortName + "\\*").Find("in.bin") != nullptr);
  CONTRACT_EXPECT_EQ(expect, ReadAll(os, subByShortName + "\\in.bin"), "in");
}

// A name with characters outside the ANSI code page lists with '?' in their
// place, which no ANSI call accepts; its 8.3 name reaches it.
CONTRACT_CHECK(NameOutsideTheCodePageIsReachedByItsShortNameOnly, kBothFamilies) {
  for (bool isFolder : {false, true}) {
    const Text folder = world.Folder() + (isFolder ? "\\folder" : "\\file");
    world.PutFolder(folder);
    world.PutNamedOutsideTheCodePage(folder, isFolder, "foreign");
    const Listing listing = List(os, folder + "\\*");
    const platform::FindData* entry = listing.WithQuestionMark();
    CONTRACT_EXPECT(expect, entry != nullptr);
    if (entry == nullptr) continue;
    CONTRACT_EXPECT_EQ(expect, (entry->attributes & platform::kAttributeDirectory) != 0, isFolder);
    CONTRACT_EXPECT(expect, IsShortName(entry->alternateFileName));
    const Text asListed = folder + "\\" + entry->fileName;
    const Text byShortName = folder + "\\" + entry->alternateFileName;
    if (isFolder) {
      CONTRACT_EXPECT(expect, !List(os, asListed + "\\*").started);
      CONTRACT_EXPECT(expect, List(os, byShortName + "\\*").Find("inside.bin") != nullptr);
      CONTRACT_EXPECT_EQ(expect, ReadAll(os, byShortName + "\\inside.bin"), "foreign");
    } else {
      ScopedHandle refused(os, os.OpenFileForReading(asListed));
      CONTRACT_EXPECT(expect, !refused.valid());
      CONTRACT_EXPECT_EQ(expect, ReadAll(os, byShortName), "foreign");
    }
  }
}

// --- Drives ------------------------------------------------------------------------

std::vector<Text> DriveRoots(Services& os) {
  char buffer[27 * 4 + 1] = {};
  const std::uint32_t length = os.GetLogicalDriveStrings(sizeof buffer, buffer);
  std::vector<Text> roots;
  for (std::uint32_t at = 0; at < length && at < sizeof buffer && buffer[at] != '\0';) {
    roots.push_back(buffer + at);
    at += static_cast<std::uint32_t>(roots.back().size()) + 1;
  }
  return roots;
}

bool Listed(const std::vector<Text>& roots, const Text& root) {
  for (const Text& listed : roots) {
    if (platform::AsciiUpper(listed) == platform::AsciiUpper(root)) return true;
  }
  return false;
}

// The drive list names C: and the drive the test mapped, both fixed; a
// letter not listed has no root. Too small a buffer gets the size it needs
// and nothing copied.
CONTRACT_CHECK(DrivesAreListedWithTheirTypes, kNtFamily) {
  const Text mapped = world.MappedDrive();
  const std::vector<Text> roots = DriveRoots(os);
  CONTRACT_EXPECT(expect, Listed(roots, "C:\\"));
  CONTRACT_EXPECT(expect, Listed(roots, mapped));
  CONTRACT_EXPECT_EQ(expect, os.GetDriveType("C:\\"), platform::kDriveFixed);
  CONTRACT_EXPECT_EQ(expect, os.GetDriveType(mapped), platform::kDriveFixed);
  for (char letter = 'Z'; letter >= 'D'; --letter) {
    const Text root = Text(1, letter) + ":\\";
    if (Listed(roots, root)) continue;
    CONTRACT_EXPECT_EQ(expect, os.GetDriveType(root), 1u);  // DRIVE_NO_ROOT_DIR
    std::uint32_t serial = 7;
    CONTRACT_EXPECT(expect, !os.GetVolumeInformation(root, serial));
    CONTRACT_EXPECT_EQ(expect, serial, 7u);
    break;
  }
  Text all;
  for (const Text& root : roots) all += root + '\0';
  char small[4] = {'x', 'x', 'x', 'x'};
  CONTRACT_EXPECT_EQ(expect, os.GetLogicalDriveStrings(sizeof small, small), all.size() + 1);
  CONTRACT_EXPECT_EQ(expect, small[0], 'x');
}

// A drive's root lists no "." or "..": an empty one lists nothing and fails
// with ERROR_FILE_NOT_FOUND, which the walk counts as a folder, not as one
// it could not list. A file's identity carries the serial number that
// GetVolumeInformation gives for the drive it is on (the walk compares the
// two to tell a file reached through a link to another volume).
CONTRACT_CHECK(DriveRootListsNoDotsAndItsFilesCarryItsSerial, kNtFamily) {
  const Text mapped = world.MappedDrive();
  const Listing empty = List(os, mapped + "*");
  CONTRACT_EXPECT(expect, !empty.started);
  CONTRACT_EXPECT_EQ(expect, empty.error, platform::kErrorFileNotFound);
  const Text onMapped = mapped + "on-the-drive.bin";
  world.PutFile(onMapped, "mapped");
  const Listing one = List(os, mapped + "*");
  CONTRACT_EXPECT_EQ(expect, one.Names(), "on-the-drive.bin|");
  CONTRACT_EXPECT_EQ(expect, one.error, platform::kErrorNoMoreFiles);
  const Text onC = world.Folder() + "\\on-c.bin";
  world.PutFile(onC, "c");
  for (const Text* path : {&onMapped, &onC}) {
    const Text root = path->substr(0, 3);
    std::uint32_t serial = 0;
    CONTRACT_EXPECT(expect, os.GetVolumeInformation(root, serial));
    const platform::FileIdentity identity = IdentityOf(os, *path);
    CONTRACT_EXPECT(expect, identity.known);
    CONTRACT_EXPECT_EQ(expect, identity.volumeSerial, serial);
    CONTRACT_EXPECT(expect, FolderIdentityOf(os, root).known);
  }
  CONTRACT_EXPECT(expect, os.DeleteFile(onMapped));
}

// One folder opened under two paths (its own and its 8.3 name's; through a
// link, LinkToAFolderListsAsAReparsePoint) is one identity, and another folder is another: what lets
// the walk see a folder already on its path.
CONTRACT_CHECK(FolderOpenedUnderTwoPathsIsOneIdentity, kNtFamily) {
  const Text folder = world.Folder() + "\\a folder with a long name";
  world.PutFolder(folder);
  world.PutFolder(folder + "\\child");
  world.PutFolder(world.Folder() + "\\other");
  const platform::FileIdentity identity = FolderIdentityOf(os, folder);
  CONTRACT_EXPECT(expect, identity.known);
  const Listing listing = List(os, world.Folder() + "\\*");
  const platform::FindData* entry = listing.Find("a folder with a long name");
  CONTRACT_EXPECT(expect, entry != nullptr && entry->alternateFileName[0] != '\0');
  if (entry != nullptr) {
    CONTRACT_EXPECT(expect, platform::SameFile(
                                identity, FolderIdentityOf(os, world.Folder() + "\\" + entry->alternateFileName)));
  }
  CONTRACT_EXPECT(expect, !platform::SameFile(identity, FolderIdentityOf(os, world.Folder() + "\\other")));
  CONTRACT_EXPECT(expect, !platform::SameFile(identity, FolderIdentityOf(os, folder + "\\child")));
  CONTRACT_EXPECT(expect, !FolderIdentityOf(os, world.Folder() + "\\missing").known);
}

// The index alone, which the walk reads of every folder, is the index of
// the full identity: for a folder under its long and its 8.3 name, and for a
// file; another folder has another.
CONTRACT_CHECK(IndexAloneIsTheIndexOfTheIdentity, kNtFamily) {
  const Text folder = world.Folder() + "\\an indexed folder";
  const Text file = folder + "\\indexed.bin";
  world.PutFolder(folder);
  world.PutFolder(world.Folder() + "\\other");
  world.PutFile(file, "indexed");
  const auto indexOf = [&](Handle handle) {
    ScopedHandle held(os, handle);
    std::uint64_t index = 0;
    CONTRACT_EXPECT(expect, held.valid() && os.GetFileIndex(held.get(), index));
    return index;
  };
  const auto indexOfIdentity = [](const platform::FileIdentity& identity) {
    return (static_cast<std::uint64_t>(identity.indexHigh) << 32) | identity.indexLow;
  };
  const std::uint64_t index = indexOf(os.OpenFolder(folder));
  CONTRACT_EXPECT_EQ(expect, index, indexOfIdentity(FolderIdentityOf(os, folder)));
  const Listing listing = List(os, world.Folder() + "\\*");
  const platform::FindData* entry = listing.Find("an indexed folder");
  CONTRACT_EXPECT(expect, entry != nullptr && entry->alternateFileName[0] != '\0');
  if (entry != nullptr) {
    CONTRACT_EXPECT_EQ(expect, indexOf(os.OpenFolder(world.Folder() + "\\" + entry->alternateFileName)), index);
  }
  CONTRACT_EXPECT(expect, indexOf(os.OpenFolder(world.Folder() + "\\other")) != index);
  CONTRACT_EXPECT_EQ(expect, indexOf(os.OpenFileForReading(file)), indexOfIdentity(IdentityOf(os, file)));
}

// Every entry read through an open folder's handle, batch after batch.
struct NamedListing {
  bool started = false;
  std::uint32_t error = 0;
  std::vector<platform::FolderEntry> entries;
  const platform::FolderEntry* Find(const Text& name) const {
    for (const platform::FolderEntry& entry : entries) {
      if (platform::AsciiUpper(entry.printableName) == platform::AsciiUpper(name)) return &entry;
    }
    return nullptr;
  }
  const platform::FolderEntry* Named(const platform::WideText& name) const {
    for (const platform::FolderEntry& entry : entries) {
      if (entry.name == name) return &entry;
    }
    return nullptr;
  }
};

NamedListing ReadThroughHandle(Services& os, Handle folder) {
  NamedListing listing;
  std::vector<platform::FolderEntry> batch;
  for (bool restart = true;
       os.ReadFolderEntries(folder, restart, batch, listing.error, false) && listing.entries.size() < 1000;
       restart = false) {
    listing.started = true;
    listing.entries.insert(listing.entries.end(), batch.begin(), batch.end());
  }
  return listing;
}

// Read through the handle OpenFolder gave, a folder lists what FindFirstFile
// and FindNextFile list for its path: the same names, attributes the walk
// reads and sizes, then ERROR_NO_MORE_FILES; a restart begins again. A
// name outside the code page has '?' by its path, and its UTF-16 name
// through the handle, printed with the characters' code points.
CONTRACT_CHECK(FolderListsThroughItsHandleAsByItsPath, kNtFamily) {
  const Text folder = world.Folder() + "\\listed";
  world.PutFolder(folder);
  world.PutFolder(folder + "\\a sub folder");
  world.PutFile(folder + "\\three.bin", "abc");
  world.PutFile(folder + "\\a long file name.text", "long");
  world.PutFile(folder + "\\large.bin", std::string(70000, 'f'));
  world.MakeReadOnly(folder + "\\large.bin");
  world.PutNamedOutsideTheCodePage(folder, false, "foreign");
  for (int i = 0; i < 40; ++i) world.PutFile(folder + "\\many " + std::to_string(i) + ".bin", "m");
  const Listing byPath = List(os, folder + "\\*");
  ScopedHandle opened(os, os.OpenFolder(folder));
  CONTRACT_EXPECT(expect, opened.valid());
  const NamedListing throughHandle = ReadThroughHandle(os, opened.get());
  CONTRACT_EXPECT(expect, throughHandle.started);
  CONTRACT_EXPECT_EQ(expect, throughHandle.error, platform::kErrorNoMoreFiles);
  CONTRACT_EXPECT_EQ(expect, throughHandle.entries.size(), byPath.entries.size());
  CONTRACT_EXPECT_EQ(expect, byPath.entries.size(), 47u);
  for (const platform::FindData& entry : byPath.entries) {
    const bool foreign = Text(entry.fileName).find('?') != Text::npos;
    const platform::FolderEntry* same =
        foreign ? throughHandle.Named(u"\u4E2D\u6587.bin") : throughHandle.Find(entry.fileName);
    CONTRACT_EXPECT(expect, same != nullptr);
    if (same == nullptr) continue;
    CONTRACT_EXPECT_EQ(expect, same->name.size(), Text(entry.fileName).size());
    if (foreign) CONTRACT_EXPECT_EQ(expect, same->printableName, Text("<U+4E2D><U+6587>.bin"));
    CONTRACT_EXPECT_EQ(expect, same->attributes & kReadByTheWalk, entry.attributes & kReadByTheWalk);
    if ((entry.attributes & platform::kAttributeDirectory) != 0) continue;
    CONTRACT_EXPECT_EQ(expect, same->size, (static_cast<std::uint64_t>(entry.sizeHigh) << 32) | entry.sizeLow);
  }
  std::vector<platform::FolderEntry> again;
  std::uint32_t error = 0;
  CONTRACT_EXPECT(expect, os.ReadFolderEntries(opened.get(), true, again, error, false) && !again.empty());
  if (!again.empty()) CONTRACT_EXPECT_EQ(expect, again[0].printableName, throughHandle.entries[0].printableName);
  // One entry at a time, from a restart, goes on where the last read ended.
  std::vector<platform::FolderEntry> one;
  CONTRACT_EXPECT(expect, os.ReadFolderEntries(opened.get(), true, one, error, true) && one.size() == 1);
  if (one.size() == 1) CONTRACT_EXPECT_EQ(expect, one[0].printableName, throughHandle.entries[0].printableName);
  CONTRACT_EXPECT(expect, os.ReadFolderEntries(opened.get(), false, one, error, true) && one.size() == 1);
  if (one.size() == 1) CONTRACT_EXPECT_EQ(expect, one[0].printableName, throughHandle.entries[1].printableName);
  CONTRACT_EXPECT(expect, os.ReadFolderEntries(opened.get(), false, again, error, false) && !again.empty());
  if (!again.empty()) CONTRACT_EXPECT_EQ(expect, again[0].printableName, throughHandle.entries[2].printableName);
}

// The index of what a handle reaches, 0 when it cannot be read.
std::uint64_t IndexThrough(Services& os, Handle handle) {
  std::uint64_t index = 0;
  return os.GetFileIndex(handle, index) ? index : 0;
}

// An entry opened relative to its folder's handle by the name listed is what
// the open of its full path reaches, for ordinary names of files and
// folders, and its index is the file id the listing gave (XP and later).
CONTRACT_CHECK(EntryOpenedRelativeByItsListedNameIsTheOpenOfItsPath, kNtFamily) {
  const Text folder = world.Folder() + "\\parent";
  world.PutFolder(folder);
  world.PutFolder(folder + "\\a child folder");
  world.PutFile(folder + "\\a file.bin", "a file");
  world.PutNamedOutsideTheCodePage(folder, false, "foreign");
  ScopedHandle parent(os, os.OpenFolder(folder));
  CONTRACT_EXPECT(expect, parent.valid());
  const NamedListing listing = ReadThroughHandle(os, parent.get());
  for (const char* name : {"a child folder", "a file.bin"}) {
    const platform::FolderEntry* entry = listing.Find(name);
    CONTRACT_EXPECT(expect, entry != nullptr);
    if (entry == nullptr) continue;
    const bool isFolder = (entry->attributes & platform::kAttributeDirectory) != 0;
    std::uint32_t error = 0;
    ScopedHandle opened(os, os.OpenRelative(parent.get(), entry->name,
                                            isFolder ? platform::RelativeOpen::Folder
                                                     : platform::RelativeOpen::FileForReading,
                                            error));
    CONTRACT_EXPECT(expect, opened.valid());
    const Text path = folder + "\\" + name;
    const platform::FileIdentity byPath = isFolder ? FolderIdentityOf(os, path) : IdentityOf(os, path);
    platform::FileIdentity relative;
    CONTRACT_EXPECT(expect, opened.valid() && os.GetFileIdentity(opened.get(), relative));
    CONTRACT_EXPECT(expect, platform::SameFile(relative, byPath));
    if (entry->hasFileId) CONTRACT_EXPECT_EQ(expect, IndexThrough(os, opened.get()), entry->fileId);
    // The other kind of open refuses it.
    ScopedHandle wrongKind(os, os.OpenRelative(parent.get(), entry->name,
                                               isFolder ? platform::RelativeOpen::FileForReading
                                                        : platform::RelativeOpen::Folder,
                                               error));
    CONTRACT_EXPECT(expect, !wrongKind.valid());
  }
  // A name outside the code page: reached by its UTF-16 name, which no
  // path in the code page can pass.
  const platform::FolderEntry* foreign = listing.Named(u"\u4E2D\u6587.bin");
  CONTRACT_EXPECT(expect, foreign != nullptr);
  if (foreign != nullptr) {
    std::uint32_t error = 0;
    ScopedHandle opened(os, os.OpenRelative(parent.get(), foreign->name, platform::RelativeOpen::FileForReading, error));
    char bytes[8] = {};
    std::uint32_t read = 0;
    CONTRACT_EXPECT(expect, opened.valid() && os.ReadFile(opened.get(), bytes, sizeof bytes, read));
    CONTRACT_EXPECT_EQ(expect, Text(bytes, read), Text("foreign"));
  }
  std::uint32_t error = 0;
  ScopedHandle missing(os, os.OpenRelative(parent.get(), u"missing.bin", platform::RelativeOpen::FileForReading, error));
  CONTRACT_EXPECT(expect, !missing.valid());
  CONTRACT_EXPECT_EQ(expect, error, platform::kErrorFileNotFound);
}

// Each listed name prints as the code page carries it: a character of the
// code page as its byte ('\xE9' is "é" in the fake's Latin-1 and in the
// cp1252 Wine uses here), one outside it or only a look-alike by best fit
// (a full-width "ＳＫ" is no "SK") as its code point. Names the ANSI calls
// list alike ("?.bin") print apart.
CONTRACT_CHECK(ListedNamesPrintAsTheCodePageCarriesThem, kNtFamily) {
  const Text folder = world.Folder() + "\\printed";
  world.PutFolder(folder);
  const struct {
    platform::WideText name;
    Text printed;
  } names[] = {
      {u"caf\u00E9.bin", "caf\xE9.bin"},
      {u"\uFF33\uFF2B.bin", "<U+FF33><U+FF2B>.bin"},
      {u"\u0416.bin", "<U+0416>.bin"},
      {u"\u0414.bin", "<U+0414>.bin"},
  };
  for (const auto& named : names) world.PutFileNamedExactly(folder, named.name, "printed");
  ScopedHandle parent(os, os.OpenFolder(folder));
  CONTRACT_EXPECT(expect, parent.valid());
  const NamedListing listing = ReadThroughHandle(os, parent.get());
  for (const auto& named : names) {
    const platform::FolderEntry* entry = listing.Named(named.name);
    CONTRACT_EXPECT(expect, entry != nullptr);
    if (entry != nullptr) CONTRACT_EXPECT_EQ(expect, entry->printableName, named.printed);
  }
}

// A case-sensitive folder lists names that differ in case alone each as
// itself, and an open relative to it by the exact name listed reaches that
// one: what the log's chain tells case twins apart by.
CONTRACT_CHECK(CaseTwinsAreListedApartAndOpenedByTheirExactNames, kNtFamily) {
  const Text folder = world.Folder() + "\\twins";
  world.PutFolder(folder);
  world.PutCaseTwinFolders(folder + "\\logs", folder + "\\LOGS");
  ScopedHandle parent(os, os.OpenFolder(folder));
  CONTRACT_EXPECT(expect, parent.valid());
  const NamedListing listing = ReadThroughHandle(os, parent.get());
  std::uint64_t indexes[2] = {};
  int at = 0;
  for (const char* name : {"logs", "LOGS"}) {
    const platform::FolderEntry* entry = nullptr;
    for (const platform::FolderEntry& listed : listing.entries) {
      if (listed.printableName == name) entry = &listed;
    }
    CONTRACT_EXPECT(expect, entry != nullptr);
    if (entry == nullptr) continue;
    std::uint32_t error = 0;
    ScopedHandle opened(os, os.OpenRelative(parent.get(), entry->name, platform::RelativeOpen::Folder, error));
    CONTRACT_EXPECT(expect, opened.valid());
    indexes[at++] = IndexThrough(os, opened.get());
    if (entry->hasFileId) CONTRACT_EXPECT_EQ(expect, indexes[at - 1], entry->fileId);
  }
  CONTRACT_EXPECT(expect, indexes[0] != 0 && indexes[1] != 0 && indexes[0] != indexes[1]);
}

// A listing through a folder's handle gives each entry's file id where the
// version has FileIdBothDirectoryInformation (XP and later), and it is the
// index a handle to the entry shows; NT 4.0 and 2000 refuse that class, and
// their listings, read in the class without ids, give none, of files and
// folders alike, and are complete all the same. Only Windows shows the
// second rule: Wine lists file ids whatever version it claims (and the
// contract runs under its default one); the fake keeps both, and runs this
// check as NT 4.0 and 2000 too.
CONTRACT_CHECK(ListingGivesFileIdsWhereTheVersionHasThem, kOlderNtToo) {
  const Text folder = world.Folder() + "\\ids";
  world.PutFolder(folder);
  world.PutFolder(folder + "\\a folder");
  world.PutFile(folder + "\\a file.bin", "a file");
  ScopedHandle opened(os, os.OpenFolder(folder));
  CONTRACT_EXPECT(expect, opened.valid());
  const NamedListing listing = ReadThroughHandle(os, opened.get());
  CONTRACT_EXPECT(expect, listing.started);
  CONTRACT_EXPECT_EQ(expect, listing.error, platform::kErrorNoMoreFiles);
  const bool ids = platform::HasFileIdListing(os.Version());
  for (const char* name : {"a folder", "a file.bin"}) {
    const platform::FolderEntry* entry = listing.Find(name);
    CONTRACT_EXPECT(expect, entry != nullptr);
    if (entry == nullptr) continue;
    CONTRACT_EXPECT_EQ(expect, entry->hasFileId, ids);
    if (!entry->hasFileId) continue;
    const bool isFolder = (entry->attributes & platform::kAttributeDirectory) != 0;
    std::uint32_t error = 0;
    ScopedHandle child(os, os.OpenRelative(opened.get(), entry->name,
                                           isFolder ? platform::RelativeOpen::Folder
                                                    : platform::RelativeOpen::FileForReading,
                                           error));
    CONTRACT_EXPECT(expect, child.valid());
    CONTRACT_EXPECT_EQ(expect, IndexThrough(os, child.get()), entry->fileId);
  }
}

// Names that Win32 paths rewrite (a trailing dot or space is dropped, a
// device's name opens the device) open, relative to their folder, the file
// of exactly that name: "svc.exe." beside another "svc.exe" is its own file.
CONTRACT_CHECK(NamesWin32RewritesOpenTheFileOfThatNameRelatively, kNtFamily) {
  const Text folder = world.Folder() + "\\rewritten";
  world.PutFolder(folder);
  world.PutFile(folder + "\\svc.exe", "plain");
  const platform::WideText names[] = {u"svc.exe.", u"svc.exe ", u"aux.exe", u"CON", u"nul.exe"};
  for (const platform::WideText& name : names) world.PutFileNamedExactly(folder, name, Text(name.begin(), name.end()));
  ScopedHandle parent(os, os.OpenFolder(folder));
  CONTRACT_EXPECT(expect, parent.valid());
  const NamedListing listing = ReadThroughHandle(os, parent.get());
  CONTRACT_EXPECT_EQ(expect, listing.entries.size(), 2u + 6u);  // with "." and ".."
  for (const platform::WideText& name : names) {
    const Text narrow(name.begin(), name.end());
    std::uint32_t error = 0;
    ScopedHandle opened(os, os.OpenRelative(parent.get(), name, platform::RelativeOpen::FileForReading, error));
    char bytes[16] = {};
    std::uint32_t read = 0;
    CONTRACT_EXPECT(expect, opened.valid() && os.ReadFile(opened.get(), bytes, sizeof bytes, read));
    CONTRACT_EXPECT_EQ(expect, Text(bytes, read), narrow);
    const platform::FolderEntry* entry = listing.Find(narrow);
    CONTRACT_EXPECT(expect, entry != nullptr && entry->name == name);
  }
}

// A link to a folder lists as a reparse point through the handle too, so
// the walk never opens it. Opened relative with FILE_OPEN_REPARSE_POINT it
// is the link itself on Windows, its reparse attribute seen through the
// handle; Wine 8.0 follows a Linux link and shows the target without one,
// with the index the listing gave as the link's id. Either way the open
// reaches nothing but the link or its target.
CONTRACT_CHECK(LinkOpenedRelativeIsTheLinkOrShowsTheListedId, kNtFamily) {
  const Text target = world.Folder() + "\\target";
  world.PutFolder(target);
  world.PutFile(target + "\\behind.bin", "behind");
  world.LinkToFolder(world.Folder() + "\\link", target);
  ScopedHandle parent(os, os.OpenFolder(world.Folder()));
  const NamedListing listing = ReadThroughHandle(os, parent.get());
  const platform::FolderEntry* entry = listing.Find("link");
  CONTRACT_EXPECT(expect, entry != nullptr);
  if (entry == nullptr) return;
  CONTRACT_EXPECT_EQ(expect, entry->attributes & (platform::kAttributeDirectory | platform::kAttributeReparsePoint),
                     platform::kAttributeDirectory | platform::kAttributeReparsePoint);
  std::uint32_t error = 0;
  ScopedHandle opened(os, os.OpenRelative(parent.get(), entry->name, platform::RelativeOpen::Folder, error));
  CONTRACT_EXPECT(expect, opened.valid());
  std::uint32_t attributes = 0, tag = 0;
  CONTRACT_EXPECT(expect, opened.valid() && os.GetFileAttributeTag(opened.get(), attributes, tag));
  const bool itself = (attributes & platform::kAttributeReparsePoint) != 0;
  if (itself) {
    CONTRACT_EXPECT(expect, (tag & platform::kReparseTagNameSurrogate) != 0);
  } else {
    const platform::FileIdentity reached = [&] {
      platform::FileIdentity identity;
      os.GetFileIdentity(opened.get(), identity);
      return identity;
    }();
    CONTRACT_EXPECT(expect, platform::SameFile(reached, FolderIdentityOf(os, target)));
    if (entry->hasFileId) CONTRACT_EXPECT_EQ(expect, IndexThrough(os, opened.get()), entry->fileId);
  }
  // A plain folder shows no reparse attribute through its handle.
  const platform::FolderEntry* plain = listing.Find("target");
  CONTRACT_EXPECT(expect, plain != nullptr);
  if (plain == nullptr) return;
  ScopedHandle plainOpened(os, os.OpenRelative(parent.get(), plain->name, platform::RelativeOpen::Folder, error));
  CONTRACT_EXPECT(expect, plainOpened.valid() && os.GetFileAttributeTag(plainOpened.get(), attributes, tag) &&
                              (attributes & platform::kAttributeReparsePoint) == 0);
}

// Deleting relative to the folder: the name goes, and a second open by it
// says so.
CONTRACT_CHECK(EntryDeletedRelativeIsGoneByItsName, kNtFamily) {
  const Text folder = world.Folder() + "\\deleted";
  world.PutFolder(folder);
  world.PutFileNamedExactly(folder, u"gone.exe.", "gone");
  world.PutFile(folder + "\\gone.exe", "stays");
  ScopedHandle parent(os, os.OpenFolder(folder));
  std::uint32_t error = 0;
  {
    ScopedHandle deleting(os, os.OpenRelative(parent.get(), u"gone.exe.", platform::RelativeOpen::FileForDeletion, error));
    CONTRACT_EXPECT(expect, deleting.valid() && os.SetDeleteDisposition(deleting.get()));
  }
  ScopedHandle again(os, os.OpenRelative(parent.get(), u"gone.exe.", platform::RelativeOpen::FileForReading, error));
  CONTRACT_EXPECT(expect, !again.valid());
  CONTRACT_EXPECT_EQ(expect, error, platform::kErrorFileNotFound);
  CONTRACT_EXPECT(expect, world.Exists(folder + "\\gone.exe"));
}

// --- Deletion: the POSIX disposition, and what is left --------------------------

// POSIX semantics (Windows 10 1709 and later) take the name away at once,
// while other handles stay open; older systems and Wine refuse the call,
// and the deletion then sets the plain disposition. What holds on both: a
// call that succeeds deletes the file, one that fails leaves it for the
// plain disposition to delete. That the name goes at once, and that the
// deletion asks for POSIX semantics at all (a dropped flag still deletes,
// at the close), only real Windows can show: no check here can.
CONTRACT_CHECK(PosixDispositionDeletesOrLeavesThePlainOne, kPosixToo) {
  const Text path = world.Folder() + "\\posix.bin";
  world.PutFile(path, "abc");
  bool posix = false;
  {
    ScopedHandle deleter(os, os.OpenFileForDeletion(path));
    CONTRACT_EXPECT(expect, deleter.valid());
    posix = os.SetPosixDeleteDisposition(deleter.get());
    if (!posix) {
      CONTRACT_EXPECT(expect, world.Exists(path));
      CONTRACT_EXPECT(expect, os.SetDeleteDisposition(deleter.get()));
    }
  }
  CONTRACT_EXPECT(expect, !world.Exists(path));
}

// POSIX semantics (10 1709 and later): the name goes at once, while a
// handle that shares delete (the program's own reader here) keeps the file
// and still reads it; the name is free for a new file. Only Windows shows
// this: Wine 8 refuses the class (STATUS_NOT_IMPLEMENTED), as older Windows
// do, and there the check has nothing more to see (the plain disposition's
// checks above hold). The fake is checked with its POSIX deletion on too.
CONTRACT_CHECK(PosixDispositionTakesTheNameAtOnceWhileAHolderKeepsTheFile, kPosixToo) {
  const Text path = world.Folder() + "\\posix held.bin";
  world.PutFile(path, "abc");
  ScopedHandle reader(os, os.OpenFileForReading(path));
  CONTRACT_EXPECT(expect, reader.valid());
  {
    ScopedHandle deleter(os, os.OpenFileForDeletion(path));
    CONTRACT_EXPECT(expect, deleter.valid());
    if (!os.SetPosixDeleteDisposition(deleter.get())) return;
    std::uint32_t error = 0;
    CONTRACT_EXPECT_EQ(expect, os.GetFileAttributes(path, error), platform::kInvalidFileAttributes);
    CONTRACT_EXPECT_EQ(expect, error, platform::kErrorFileNotFound);
  }
  CONTRACT_EXPECT(expect, !world.Exists(path));
  ScopedHandle again(os, os.OpenFileForReading(path));
  CONTRACT_EXPECT(expect, !again.valid());
  char bytes[8] = {};
  std::uint32_t read = 0;
  CONTRACT_EXPECT(expect, os.ReadFile(reader.get(), bytes, sizeof bytes, read));
  CONTRACT_EXPECT_EQ(expect, std::string(bytes, read), std::string("abc"));
  world.PutFile(path, "new");
  CONTRACT_EXPECT(expect, world.Exists(path));
}

// What the deletion asks once its handle is closed: a file (read-only or
// not) and a folder answer for the path; a name that is gone gives
// ERROR_FILE_NOT_FOUND, one in a folder that is gone too that or
// ERROR_PATH_NOT_FOUND, which the deletion takes alike.
CONTRACT_CHECK(AttributesAnswerForWhatIsThereAndSayWhyNot, kBothFamilies) {
  const Text file = world.Folder() + "\\there.bin";
  const Text readOnly = world.Folder() + "\\kept.bin";
  const Text folder = world.Folder() + "\\inner";
  world.PutFile(file, "abc");
  world.PutFile(readOnly, "abc");
  world.MakeReadOnly(readOnly);
  world.PutFolder(folder);
  std::uint32_t error = 0;
  const std::uint32_t plain = os.GetFileAttributes(file, error);
  CONTRACT_EXPECT(expect, plain != platform::kInvalidFileAttributes);
  CONTRACT_EXPECT_EQ(expect, plain & (platform::kAttributeDirectory | kReadOnly), 0u);
  const std::uint32_t kept = os.GetFileAttributes(readOnly, error);
  CONTRACT_EXPECT(expect, kept != platform::kInvalidFileAttributes && (kept & kReadOnly) != 0);
  const std::uint32_t inner = os.GetFileAttributes(folder, error);
  CONTRACT_EXPECT(expect, inner != platform::kInvalidFileAttributes);
  CONTRACT_EXPECT_EQ(expect, inner & platform::kAttributeDirectory, platform::kAttributeDirectory);
  error = 0;
  CONTRACT_EXPECT_EQ(expect, os.GetFileAttributes(world.Folder() + "\\gone.bin", error),
                     platform::kInvalidFileAttributes);
  CONTRACT_EXPECT_EQ(expect, error, platform::kErrorFileNotFound);
  error = 0;
  CONTRACT_EXPECT_EQ(expect, os.GetFileAttributes(world.Folder() + "\\gone\\gone.bin", error),
                     platform::kInvalidFileAttributes);
  CONTRACT_EXPECT(expect, error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound);
}

// --- The log -------------------------------------------------------------------

// The log's open: a file that is there is opened, one that is not is
// created only by CREATE_NEW, which refuses any name that is there. That
// includes a link that leads nowhere: on Windows a symbolic link, opened as
// itself; under Wine a Linux link, whose target OPEN_ALWAYS would create.
// Written from its end, the file keeps what it held. (That the NT family
// opens a link as itself, FILE_FLAG_OPEN_REPARSE_POINT, only real Windows
// shows: Wine follows a file link whatever the flag.)
CONTRACT_CHECK(AppendingOpensWhatIsThereAndCreatesOnlyWhatIsNot, kNtFamily) {
  const Text path = world.Folder() + "\\run.log";
  {
    ScopedHandle missing(os, os.OpenFileForAppending(path, false));
    CONTRACT_EXPECT(expect, !missing.valid());
    CONTRACT_EXPECT_EQ(expect, os.GetLastError(), platform::kErrorFileNotFound);
  }
  std::uint32_t written = 0;
  {
    ScopedHandle created(os, os.OpenFileForAppending(path, true));
    CONTRACT_EXPECT(expect, created.valid());
    CONTRACT_EXPECT_EQ(expect, os.GetFileType(created.get()), platform::kFileTypeDisk);
    platform::FileInformation information;
    CONTRACT_EXPECT(expect, os.GetFileInformationByHandle(created.get(), information));
    CONTRACT_EXPECT_EQ(expect, information.attributes & (platform::kAttributeDirectory |
                                                         platform::kAttributeReparsePoint), 0u);
    CONTRACT_EXPECT_EQ(expect, information.numberOfLinks, 1u);
    CONTRACT_EXPECT(expect, os.WriteFile(created.get(), "first\r\n", 7, written) && written == 7);
  }
  {
    ScopedHandle again(os, os.OpenFileForAppending(path, true));
    CONTRACT_EXPECT(expect, !again.valid());
    CONTRACT_EXPECT_EQ(expect, os.GetLastError(), kErrorFileExists);
  }
  {
    ScopedHandle existing(os, os.OpenFileForAppending(path, false));
    CONTRACT_EXPECT(expect, existing.valid());
    CONTRACT_EXPECT(expect, os.SetFilePointerToEnd(existing.get()));
    CONTRACT_EXPECT(expect, os.WriteFile(existing.get(), "second\r\n", 8, written) && written == 8);
  }
  CONTRACT_EXPECT_EQ(expect, ReadAll(os, path), "first\r\nsecond\r\n");
  const Text nowhere = world.Folder() + "\\nowhere.log";
  const Text dangling = world.Folder() + "\\dangling.log";
  world.LinkToFile(dangling, nowhere);
  {
    ScopedHandle through(os, os.OpenFileForAppending(dangling, true));
    CONTRACT_EXPECT(expect, !through.valid());
    CONTRACT_EXPECT_EQ(expect, os.GetLastError(), kErrorFileExists);
  }
  CONTRACT_EXPECT(expect, !world.Exists(nowhere));
}

// Sharing holds both ways: the log's handle, which writes and shares
// reading only, lets readers in and keeps out a second writer and the
// deletion (which share writing, but ask for it or for DELETE); a reader
// open first, which shares writing, lets the log's handle in. The log's
// handle reads nothing: it was not opened to read.
CONTRACT_CHECK(OwnLogKeepsOutWritersAndTheDeletionButNotReaders, kNtFamily) {
  const Text path = world.Folder() + "\\shared.log";
  world.PutFile(path, "before\r\n");
  {
    ScopedHandle reader(os, os.OpenFileForReading(path));
    CONTRACT_EXPECT(expect, reader.valid());
    ScopedHandle log(os, os.OpenFileForAppending(path, false));
    CONTRACT_EXPECT(expect, log.valid());
    ScopedHandle secondReader(os, os.OpenFileForReading(path));
    CONTRACT_EXPECT(expect, secondReader.valid());
    {
      ScopedHandle secondWriter(os, os.OpenFileForAppending(path, false));
      CONTRACT_EXPECT(expect, !secondWriter.valid());
      CONTRACT_EXPECT_EQ(expect, os.GetLastError(), kErrorSharingViolation);
      ScopedHandle deleter(os, os.OpenFileForDeletion(path));
      CONTRACT_EXPECT(expect, !deleter.valid());
      CONTRACT_EXPECT_EQ(expect, os.GetLastError(), kErrorSharingViolation);
    }
    char byte = 0;
    std::uint32_t read = 0;
    CONTRACT_EXPECT(expect, !os.ReadFile(log.get(), &byte, 1, read));
    CONTRACT_EXPECT_EQ(expect, read, 0u);
  }
  ScopedHandle deleter(os, os.OpenFileForDeletion(path));
  CONTRACT_EXPECT(expect, deleter.valid());
}

// How the log tells a link apart: the final path of the opened file, its
// "\\?\" prefix aside, is the full long path asked for, case aside; through
// a link it is the target's.
CONTRACT_CHECK(FinalPathOfAnOpenedFileNamesWhereItIs, kNtFamily) {
  const Text path = world.Folder() + "\\final.log";
  const Text link = world.Folder() + "\\elsewhere.log";
  world.PutFile(path, "");
  world.LinkToFile(link, path);
  char buffer[261] = {};
  CONTRACT_EXPECT_EQ(expect, os.GetFullPathName(path, buffer, sizeof buffer), path.size());
  CONTRACT_EXPECT_EQ(expect, platform::AsciiUpper(buffer), platform::AsciiUpper(path));
  CONTRACT_EXPECT_EQ(expect, os.GetFullPathName(path, buffer, 4), path.size() + 1);
  // The case as written, which tells case twins apart; a "\\.\" name made
  // whole, its slashes turned, its root the prefix itself.
  CONTRACT_EXPECT_EQ(expect, os.GetFullPathName(path, buffer, sizeof buffer), path.size());
  CONTRACT_EXPECT_EQ(expect, Text(buffer), path);
  Text slashed = "//./" + world.Folder() + "/sub/../final.log";
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  for (const Text& device : {"\\\\.\\" + world.Folder() + "\\sub\\..\\.\\final.log", slashed}) {
    CONTRACT_EXPECT_EQ(expect, os.GetFullPathName(device, buffer, sizeof buffer), path.size() + 4);
    CONTRACT_EXPECT_EQ(expect, Text(buffer), "\\\\.\\" + path);
  }
  CONTRACT_EXPECT_EQ(expect, os.GetLongPathName(path, buffer, sizeof buffer), path.size());
  CONTRACT_EXPECT_EQ(expect, platform::AsciiUpper(buffer), platform::AsciiUpper(path));
  // A "\\?\" name is looked up as written, and answered so.
  CONTRACT_EXPECT_EQ(expect, os.GetLongPathName("\\\\?\\" + path, buffer, sizeof buffer), path.size() + 4);
  CONTRACT_EXPECT_EQ(expect, platform::AsciiUpper(buffer), platform::AsciiUpper("\\\\?\\" + path));
  CONTRACT_EXPECT_EQ(expect, os.GetLongPathName(world.Folder() + "\\gone.log", buffer, sizeof buffer), 0u);
  for (const Text* opened : {&path, &link}) {
    ScopedHandle file(os, os.OpenFileForAppending(*opened, false));
    CONTRACT_EXPECT(expect, file.valid());
    const std::uint32_t length = os.GetFinalPathNameByHandle(file.get(), buffer, sizeof buffer);
    CONTRACT_EXPECT_EQ(expect, length, path.size() + 4);
    CONTRACT_EXPECT_EQ(expect, platform::AsciiUpper(buffer), platform::AsciiUpper("\\\\?\\" + path));
  }
}

// Where a path's volume is mounted, as other names of a file are joined
// to: the root of its drive, with its backslash, whether the file is there
// or not; a letter no drive has gives none.
CONTRACT_CHECK(VolumePathIsWhereThePathsVolumeIsMounted, kNtFamily) {
  Text mount;
  CONTRACT_EXPECT(expect, os.GetVolumePathName(world.Folder() + "\\missing\\x.bin", mount));
  CONTRACT_EXPECT_EQ(expect, platform::AsciiUpper(mount), platform::AsciiUpper(world.Folder().substr(0, 3)));
  const Text mapped = world.MappedDrive();
  CONTRACT_EXPECT(expect, os.GetVolumePathName(mapped + "missing\\volume.bin", mount));
  CONTRACT_EXPECT_EQ(expect, platform::AsciiUpper(mount), platform::AsciiUpper(mapped));
  char drives[512] = {};
  const std::uint32_t length = os.GetLogicalDriveStrings(sizeof drives, drives);
  const Text listed(drives, length < sizeof drives ? length : 0);
  char unused = 'B';
  while (unused < 'Z' && listed.find(Text(1, unused) + ":\\") != Text::npos) ++unused;
  mount = "kept";
  CONTRACT_EXPECT(expect, !os.GetVolumePathName(Text(1, unused) + ":\\x.bin", mount));
  CONTRACT_EXPECT_EQ(expect, mount, "kept");
}

// --- The system ------------------------------------------------------------------

// Both calls name a folder that is there, and ask for the room they need
// (with the NUL) when the buffer is too small. (On a terminal server the
// two differ: GetWindowsDirectoryA names the user's own.)
CONTRACT_CHECK(WindowsFolderCallsNameAFolderAndAskForRoom, kNtFamily) {
  using FolderCall = std::uint32_t (Services::*)(char*, std::uint32_t);
  for (FolderCall call : {&Services::GetWindowsDirectory, &Services::GetSystemWindowsDirectory}) {
    char buffer[261] = {};
    const std::uint32_t length = (os.*call)(buffer, sizeof buffer);
    CONTRACT_EXPECT(expect, length > 3 && length < sizeof buffer);
    CONTRACT_EXPECT_EQ(expect, Text(buffer).size(), length);
    std::uint32_t error = 0;
    const std::uint32_t attributes = os.GetFileAttributes(buffer, error);
    CONTRACT_EXPECT(expect, attributes != platform::kInvalidFileAttributes &&
                                (attributes & platform::kAttributeDirectory) != 0);
    char small[3] = {};
    CONTRACT_EXPECT_EQ(expect, (os.*call)(small, sizeof small), length + 1);
  }
}

// What the digest threads are counted and the views sized by: at least one
// processor, the allocation granularity of every Windows (64 KiB), a
// process affinity of at least one processor.
CONTRACT_CHECK(SystemInfoCountsProcessorsAndTheGranularity, kBothFamilies) {
  platform::SystemInfo info;
  CONTRACT_EXPECT(expect, os.GetSystemInfo(info));
  CONTRACT_EXPECT(expect, info.numberOfProcessors >= 1);
  CONTRACT_EXPECT_EQ(expect, info.allocationGranularity, 65536u);
  std::uint32_t mask = 0;
  CONTRACT_EXPECT(expect, os.GetProcessAffinityMask(mask));
  unsigned allowed = 0;
  for (; mask != 0; mask &= mask - 1) ++allowed;
  CONTRACT_EXPECT(expect, allowed >= 1);
}

// A digest thread: started, set below normal priority, waited for and
// closed, having run its start once.
CONTRACT_CHECK(ThreadRunsItsStartOnceAndIsWaitedFor, kBothFamilies) {
  int runs = 0;
  ScopedHandle thread(os, os.CreateThread([](void* argument) { ++*static_cast<int*>(argument); }, &runs));
  CONTRACT_EXPECT(expect, thread.valid());
  CONTRACT_EXPECT(expect, os.SetThreadPriority(thread.get(), platform::kThreadPriorityBelowNormal));
  CONTRACT_EXPECT_EQ(expect, os.WaitForSingleObject(thread.get(), platform::kInfinite), platform::kWaitObject0);
  CONTRACT_EXPECT_EQ(expect, runs, 1);
  os.Sleep(1);
}

// The log's start line: the computer's name (1 to 15 characters, the size
// its length), or, for a buffer too small, a failure with
// ERROR_BUFFER_OVERFLOW asking for the room with its NUL; and the time, a
// date of this century.
CONTRACT_CHECK(ComputerNameAndTimeForTheLog, kBothFamilies) {
  char name[16] = {};
  std::uint32_t size = sizeof name;
  CONTRACT_EXPECT(expect, os.GetComputerName(name, size));
  CONTRACT_EXPECT(expect, size >= 1 && size < sizeof name);
  CONTRACT_EXPECT_EQ(expect, Text(name).size(), size);
  const std::uint32_t length = size;
  char small[1] = {};
  size = sizeof small;
  CONTRACT_EXPECT(expect, !os.GetComputerName(small, size));
  CONTRACT_EXPECT_EQ(expect, os.GetLastError(), kErrorBufferOverflow);
  CONTRACT_EXPECT_EQ(expect, size, length + 1);
  platform::SystemTime time;
  os.GetSystemTime(time);
  CONTRACT_EXPECT(expect, time.year >= 2000 && time.month >= 1 && time.month <= 12 && time.day >= 1 &&
                              time.day <= 31 && time.hour < 24 && time.minute < 60 && time.second < 60);
}

// --- 64-bit Windows ----------------------------------------------------------------

// What a relative open through folder gives to read (at most 64 bytes);
// empty when it cannot be opened or read.
std::string ReadRelative(Services& os, Handle folder, const platform::WideText& name) {
  std::uint32_t error = 0;
  ScopedHandle file(os, os.OpenRelative(folder, name, platform::RelativeOpen::FileForReading, error));
  char bytes[64] = {};
  std::uint32_t read = 0;
  if (!file.valid() || !os.ReadFile(file.get(), bytes, sizeof bytes, read)) return std::string();
  return std::string(bytes, read);
}

// Under WOW64 a name relative to the Windows folder that leads into
// System32 reaches SysWOW64 while the redirection is on, as a path does,
// and the real System32 while it is off. Only where the program runs under
// WOW64 (64-bit Windows, a 64-bit Wine prefix); a folder handle already
// inside the real System32 is left out, which Wine never redirects and
// Windows may.
CONTRACT_CHECK(RelativeOpenIntoSystem32IsRedirectedWhileTheRedirectionIsOn, kWow64Only) {
  char buffer[260] = {};
  const std::uint32_t length = os.GetWindowsDirectory(buffer, sizeof buffer);
  CONTRACT_EXPECT(expect, length > 0 && length < sizeof buffer);
  const Text windows(buffer, length < sizeof buffer ? length : 0);
  const Text name = "smartkiller-contract-wow64.bin";
  const platform::WideText inSystem32 = u"System32\\smartkiller-contract-wow64.bin";
  std::uintptr_t previous = 0;
  if (!os.DisableFileSystemRedirection(previous)) {
    CONTRACT_EXPECT(expect, !"the redirection could be turned off");
    return;
  }
  world.PutFile(windows + "\\System32\\" + name, "native");
  CONTRACT_EXPECT(expect, os.RevertFileSystemRedirection(previous));
  world.PutFile(windows + "\\SysWOW64\\" + name, "wow64");
  {
    ScopedHandle folder(os, os.OpenFolder(windows));
    CONTRACT_EXPECT(expect, folder.valid());
    CONTRACT_EXPECT_EQ(expect, ReadRelative(os, folder.get(), inSystem32), "wow64");
    {
      std::uint32_t error = 0;
      ScopedHandle system32(os, os.OpenRelative(folder.get(), u"System32", platform::RelativeOpen::Folder, error));
      CONTRACT_EXPECT(expect, system32.valid());
      CONTRACT_EXPECT_EQ(expect, ReadRelative(os, system32.get(), u"smartkiller-contract-wow64.bin"), "wow64");
    }
    CONTRACT_EXPECT(expect, os.DisableFileSystemRedirection(previous));
    CONTRACT_EXPECT_EQ(expect, ReadRelative(os, folder.get(), inSystem32), "native");
    CONTRACT_EXPECT(expect, os.DeleteFile(windows + "\\System32\\" + name));
    CONTRACT_EXPECT(expect, os.RevertFileSystemRedirection(previous));
  }
  CONTRACT_EXPECT(expect, os.DeleteFile(windows + "\\SysWOW64\\" + name));
}

// --- The program's own process ---------------------------------------------------

// The command line begins with the program's name, quoted where it holds a
// blank, which the arguments' parser passes over; the process's window
// station answers with its flags, which tell whether anyone can be at the
// screen (the checks run on the visible one); the version read is the NT
// family's. (The boxes and windows themselves are no part of this contract:
// the end-to-end tests read them as a user sees them.)
CONTRACT_CHECK(OwnCommandLineWindowStationAndVersion, kNtFamily) {
  const char* line = os.GetCommandLine();
  CONTRACT_EXPECT(expect, line != nullptr);
  if (line != nullptr) {
    const Text text = line;
    const bool quoted = !text.empty() && text[0] == '"';
    const Text program = quoted ? text.substr(1, text.find('"', 1) - 1) : text.substr(0, text.find(' '));
    CONTRACT_EXPECT(expect, program.size() > 4 && platform::AsciiUpper(program.substr(program.size() - 4)) == ".EXE");
  }
  const Handle station = os.GetProcessWindowStation();
  CONTRACT_EXPECT(expect, station != platform::kNoHandle);
  std::uint32_t flags = 0;
  CONTRACT_EXPECT(expect, os.GetUserObjectInformation(station, flags));
  CONTRACT_EXPECT_EQ(expect, flags & platform::kWindowStationVisible, platform::kWindowStationVisible);
  CONTRACT_EXPECT_EQ(expect, os.Version().platformId, platform::kPlatformWin32Nt);
}

}  // namespace

const std::vector<Check>& Checks() { return Registered(); }

}  // namespace contract
