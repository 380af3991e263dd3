#include "removal/threat_catalogue.h"

namespace removal {

const char* const kThreatName = "CoolWWWSearch.SmartKiller (v1/v2)";

const char* const kLocations[kLocationCount] = {
    "%WINDIR%\\IEXPLORER.EXE",
    "%PROGRAMFILES%\\DIRECTX\\DIRECTX.EXE",
    "%WINDIR%\\SYSTEM32\\INTERNET.EXE",
    "%WINDIR%\\SYSTEM32\\KAZAA.EXE",
    "%WINDIR%\\EXPLORE.EXE",
    "%PROGRAMFILES%\\WINDOWS MEDIA PLAYER\\WMPLAYER.EXE",
    "%PROGRAMFILES%\\COMMON FILES\\SYSTEM\\SYSTEEM.EXE",
    "%PROGRAMFILES%\\ACCESSOIRES\\ACCESSS.EXE",
    "%WINDIR%\\MEDIA\\WMPLAYER.EXE",
    "%WINDIR%\\HELP\\HELPCVS.EXE",
};

bool IsThreatSignature(const platform::Text& signature) {
  for (const char* known : kSignatures) {
    if (signature == known) return true;
  }
  return false;
}

}  // namespace removal
