// The check that closes most tests against the fake: every handle the run
// obtained was given back once, each thread's in reverse order.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fake/fake_services.h"

namespace test_support {

inline void ExpectAllReleased(const platform::FakeServices& os) {
  EXPECT_EQ(os.liveHandles(), 0u);
  for (const std::string& error : os.handleErrors()) ADD_FAILURE() << error;
}

}  // namespace test_support
