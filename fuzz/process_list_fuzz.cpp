// ProcessList in both modes against a model of it, after every operation,
// with 95/98/ME's ANSI entries (keyed by FoldedAnsiPath).
//
// The input is a sequence of operations, each an opcode byte (modulo 8) and
// its arguments; missing bytes read as 0:
//   0, 7  add: length (modulo 16), that many text bytes, 4-byte id (little endian)
//   1     add a variant of an earlier text: index, case change, 4-byte id
//   2     clear
//   3     index of: length (modulo 16), text bytes
//   4     index of a variant of an earlier text: index, case change
//   5     count
//   6     entry at: index
// Earlier texts are those added to the plain list since it was last cleared;
// a case change of 0 keeps the text, 1 upper-cases, 2 lower-cases, 3 swaps.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "process/qxProcesses.h"
#include "fuzz_input.h"
#include "require.h"

namespace {

using process::ProcessList;

using Input = FuzzInput;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ChangeCase(std::string text, std::uint8_t change) {
  for (char& c : text) {
    switch (change % 4) {
      case 1: c = Upper(c); break;
      case 2: c = Lower(c); break;
      case 3: c = Upper(c) == c ? Lower(c) : Upper(c); break;
      default: break;
    }
  }
  return text;
}

// The list's comparison: bytes as unsigned, ASCII letters folded to upper case.
int ModelCompare(const std::string& a, const std::string& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    auto x = static_cast<unsigned char>(Upper(a[i]));
    auto y = static_cast<unsigned char>(Upper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

struct Entry {
  std::string text;
  std::uint32_t id;
};

struct Model {
  bool sorted;
  std::vector<Entry> entries;

  void Add(const std::string& text, std::uint32_t id) {
    std::size_t at = entries.size();
    if (sorted) {
      at = 0;
      while (at < entries.size() && ModelCompare(entries[at].text, text) < 0) ++at;
      if (at < entries.size() && ModelCompare(entries[at].text, text) == 0) return;
    }
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), Entry{text, id});
  }

  long IndexOf(const std::string& text) const {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (ModelCompare(entries[i].text, text) == 0) return static_cast<long>(i);
    }
    return -1;
  }
};

struct Pair {
  ProcessList list;
  Model model;
};

void RequireSame(const Pair& pair) {
  Require(pair.list.Count() == pair.model.entries.size(), "count matches the model");
  for (std::size_t i = 0; i < pair.model.entries.size(); ++i) {
    Require(pair.list.At(i).ansiPath == pair.model.entries[i].text, "text matches the model");
    Require(pair.list.At(i).id == pair.model.entries[i].id, "id matches the model");
  }
}

std::string EarlierText(const Model& plain, Input& in) {
  std::uint8_t index = in.Byte();
  std::uint8_t change = in.Byte();
  if (plain.entries.empty()) return std::string();
  return ChangeCase(plain.entries[index % plain.entries.size()].text, change);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Pair plain{ProcessList(ProcessList::Mode::Plain), Model{false, {}}};
  Pair sorted{ProcessList(ProcessList::Mode::Sorted), Model{true, {}}};
  Pair* pairs[] = {&plain, &sorted};

  Input in(data, size);
  while (!in.empty()) {
    std::uint8_t op = in.Byte() % 8;
    std::string text;
    std::uint32_t id = 0;
    std::uint8_t index = 0;
    if (op == 0 || op == 7 || op == 3) text = in.Text();
    if (op == 1 || op == 4) text = EarlierText(plain.model, in);
    if (op == 0 || op == 7 || op == 1) id = in.Id();
    if (op == 6) index = in.Byte();

    for (Pair* pair : pairs) {
      switch (op) {
        case 0: case 1: case 7:
          pair->list.Add(process::AnsiEntry(text, id));
          pair->model.Add(text, id);
          break;
        case 2:
          pair->list.Clear();
          pair->model.entries.clear();
          break;
        case 3: case 4:
          Require(pair->list.IndexOf(process::FoldedAnsiPath(text)) == pair->model.IndexOf(text), "index of matches the model");
          break;
        case 5:
          Require(pair->list.Count() == pair->model.entries.size(), "count matches the model");
          break;
        case 6:
          if (!pair->model.entries.empty()) {
            std::size_t at = index % pair->model.entries.size();
            Require(pair->list.At(at).ansiPath == pair->model.entries[at].text, "entry at matches the model");
            Require(pair->list.At(at).id == pair->model.entries[at].id, "entry at matches the model");
          }
          break;
      }
      RequireSame(*pair);
    }
  }
  return 0;
}
