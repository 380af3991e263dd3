// A typical Windows XP in the fake, and the Report lines the tests expect.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fake/fake_services.h"
#include "removal/removal_run.h"

namespace sweep_test {

// The program's texts written out, not taken from the program, so that a
// typo there fails the tests that expect them.
inline const std::string kBanner =
    "SmartKiller Sweep 1.0.0. Free removal tool by the SmartKiller Sweep developers, "
    "provided as is, without warranty.\r\n\r\n";
inline const std::string kThreatName = "CoolWWWSearch.SmartKiller (v1/v2)";

// Contents whose digest is the n-th signature (1..6) of the tests' catalogue;
// they start with "MZ", as every executable does.
inline std::string FixtureThreat(int n) { return "MZ fixture threat " + std::to_string(n); }

inline std::string Line(const std::string& path, const char* outcome) {
  return kThreatName + " (" + path + ") " + outcome + "\r\n";
}

inline std::string NotFoundLine() {
  return kThreatName + " has not been found on your system.\r\n";
}

class SweepTest : public ::testing::Test {
 protected:
  void SetUp() override { os.InstallTypicalSystem(); }

  // Runs the whole program; returns the text of the one box it showed.
  std::string RunAndReadReport() {
    exitCode = removal::RunProgram(os);
    EXPECT_EQ(os.boxes.size(), 1u);
    return os.boxes.empty() ? std::string() : os.boxes.back().text;
  }

  platform::FakeServices os;
  int exitCode = -1;
};

}  // namespace sweep_test
