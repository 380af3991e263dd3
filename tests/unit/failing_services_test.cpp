// The fault shim over the fake: failing the n-th call through it must come
// out as failing that call in the fake itself, for every n of a whole run,
// so that the shim's faults under Wine mean what the fake's mean here.
#include "faults.h"

#include <gtest/gtest.h>

#include <string>

#include "handles_released.h"
#include "platform/fake_services.h"
#include "removal/removal_run.h"
#include "sweep_fixture.h"

namespace {

using platform::FakeServices;

void Plant(FakeServices& os, const char* arguments) {
  os.InstallTypicalSystem();
  os.SetArguments(arguments);
  os.AddFile("C:\\Temp\\evil.exe", sweep_test::FixtureThreat(1));
  os.AddProcess(44, "C:\\Temp\\evil.exe");
  os.AddFile("C:\\WINDOWS\\IEXPLORER.EXE", sweep_test::FixtureThreat(2));
  os.AddProcess(4, "System").nameReadable = false;
}

struct Outcome {
  int exitCode;
  std::string shown;
  bool evilLeft;
  bool iexplorerLeft;
  bool running;
  bool operator==(const Outcome& o) const {
    return exitCode == o.exitCode && shown == o.shown && evilLeft == o.evilLeft &&
           iexplorerLeft == o.iexplorerLeft && running == o.running;
  }
};

Outcome OutcomeOf(FakeServices& os, int exitCode) {
  return {exitCode, os.outputWritten + (os.boxes.empty() ? "" : os.boxes.back().text),
          os.HasFile("C:\\Temp\\evil.exe"), os.HasFile("C:\\WINDOWS\\IEXPLORER.EXE"),
          os.FindProcess(44) != nullptr};
}

TEST(FailingServicesTest, FailingTheNthCallThroughTheShimIsFailingItInTheFake) {
  for (const char* arguments : {"", "/quiet", "/detect"}) {
    FakeServices counting;
    Plant(counting, arguments);
    removal::RunProgram(counting);
    for (std::size_t n = 1; n <= counting.callCount(); ++n) {
      SCOPED_TRACE(std::string(arguments) + ", call " + std::to_string(n) + ": " + counting.log[n - 1]);
      FakeServices direct;
      Plant(direct, arguments);
      direct.FailNthCall(n);
      const Outcome expected = OutcomeOf(direct, removal::RunProgram(direct));

      FakeServices beneath;
      Plant(beneath, arguments);
      sweep_test::FailureValues failure(beneath);
      sweep_test::Faults shim(beneath, failure);
      shim.FailNthCall(n);
      const Outcome got = OutcomeOf(beneath, removal::RunProgram(shim));
      EXPECT_EQ(shim.failuresInjected(), 1u);
      ASSERT_GE(shim.calls(), n);
      EXPECT_EQ(shim.log()[n - 1], counting.log[n - 1].substr(0, counting.log[n - 1].find(' ')));
      EXPECT_TRUE(got == expected) << got.shown << "\nexpected:\n" << expected.shown;
      test_support::ExpectAllReleased(beneath);
    }
  }
}

}  // namespace
