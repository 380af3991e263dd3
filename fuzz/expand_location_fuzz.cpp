// ExpandLocation for every catalogue location, on a system whose environment
// and Program Files registry value come from the input; the environment
// changes no path.
//
// The input is a list of records, one per line:
//   NAME=VALUE     sets the environment variable NAME
//   @=BYTES        the registry value ProgramFilesDir, taken as raw bytes
//   @              the registry key without that value
// "NAME*N=VALUE" and "@*N=BYTES" repeat the value N times, so short inputs
// reach values far beyond the 260- and 512-byte buffers. Values may hold any
// byte but the line end, NUL included. Without an "@" record the key is absent.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ascii_text.h"
#include "fake/fake_services.h"
#include "removal/removal_run.h"
#include "removal/threat_catalogue.h"
#include "require.h"

namespace {

const char* const kProgramFilesKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
const char* const kProgramFilesValue = "ProgramFilesDir";
constexpr std::size_t kMaxRepeat = 5000;
constexpr std::size_t kMaxValue = 64 * 1024;

struct System {
  platform::FakeServices os;
  bool withEnvironment = true;  // false: the environment's records are left out
  bool registryValueHasPercent = false;
  bool registryValueHasLowerCase = false;
  bool registryValueNamesNothing = true;  // missing, or empty up to its first NUL
};

bool HasLowerCase(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Splits "NAME*N" into NAME and N; N is 1 without a star and digits.
std::size_t TakeRepeat(std::string& name) {
  std::size_t star = name.rfind('*');
  if (star == std::string::npos || star + 1 == name.size()) return 1;
  std::size_t count = 0;
  for (std::size_t i = star + 1; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return 1;
    count = std::min(kMaxRepeat, count * 10 + static_cast<std::size_t>(name[i] - '0'));
  }
  name.resize(star);
  return count;
}

std::string Repeated(const std::string& value, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && out.size() + value.size() <= kMaxValue; ++i) out += value;
  return out;
}

void ApplyRecord(System& system, const std::string& record) {
  std::size_t equals = record.find('=');
  std::string name = record.substr(0, equals);
  if (equals == std::string::npos) {
    if (name == "@") {
      system.os.RemoveRegistryValue(kProgramFilesKey, kProgramFilesValue);  // keeps the key
      system.registryValueHasPercent = false;
      system.registryValueHasLowerCase = false;
      system.registryValueNamesNothing = true;
    }
    return;
  }
  std::size_t count = TakeRepeat(name);
  std::string value = Repeated(record.substr(equals + 1), count);
  if (name == "@") {
    system.os.SetRegistryBytes(kProgramFilesKey, kProgramFilesValue, value);
    system.registryValueHasPercent = value.find('%') != std::string::npos;
    system.registryValueHasLowerCase = HasLowerCase(value);
    system.registryValueNamesNothing = value.empty() || value[0] == '\0';
    return;
  }
  if (system.withEnvironment) system.os.SetEnv(name, value);
}

void Build(System& system, const std::string& input) {
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    ApplyRecord(system, input.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  System system;
  Build(system, input);
  // The same system without the environment's records.
  System bare;
  bare.withEnvironment = false;
  Build(bare, input);
  // Every reference reaches the registry step, and a value without '%'
  // cannot bring a new one. The search there is case-sensitive and the
  // upper-casing comes after it, so a value with lower-case letters may
  // rightly leave "%programfiles%" that ends up in upper case: only values
  // without them make the property hold.
  const bool referencesMustVanish = !system.registryValueHasPercent && !system.registryValueHasLowerCase;

  for (const char* location : removal::kLocations) {
    const std::string path = removal::ExpandLocation(system.os, location);
    Require(!HasLowerCase(path), "the path has no ASCII lower-case letter");
    Require(path.find('\0') == std::string::npos, "the path holds no NUL");
    if (referencesMustVanish) {
      Require(path.find("%PROGRAMFILES%") == std::string::npos,
              "no %PROGRAMFILES% is left when the registry value has no '%'");
    }
    // The caller's environment names no known location's folder.
    Require(path == removal::ExpandLocation(bare.os, location), "the path is the same without the environment");
    if (system.registryValueNamesNothing && std::string(location).find("%PROGRAMFILES%") != std::string::npos) {
      Require(path.empty(), "without the registry's folder a Program Files location names no path");
    }
    Require(system.os.liveHandles() == 0, "every registry key is closed");
    Require(system.os.handleErrors().empty(), "every key is released once, in order");
  }
  return 0;
}
