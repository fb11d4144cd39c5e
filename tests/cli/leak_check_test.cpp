// The error exit in a build with AddressSanitizer: LeakSanitizer still checks the process, so a
// leak on an error path is reported, and an error exit without one stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "sanitizers.h"
#include "testsupport.h"

namespace rigscout::cli {
namespace {

using rigscout::testsupport::run;

TEST(LeakCheck, ErrorExitReportsALeakAndOnlyALeak) {
#ifndef RIGSCOUT_UNDER_ASAN
  GTEST_SKIP() << "a build without AddressSanitizer has no leak check";
#endif
  const auto leaking = run({RIGSCOUT_LEAK_PROGRAM, "leak"});
  EXPECT_NE(leaking.status, 0);
  EXPECT_EQ(leaking.err.rfind("rigscout: planted\n", 0), 0U) << leaking.err;
  EXPECT_NE(leaking.err.find("LeakSanitizer: detected memory leaks"), std::string::npos)
      << leaking.err;
  EXPECT_NE(leaking.err.find("4096 byte(s) leaked"), std::string::npos) << leaking.err;

  const auto clean = run({RIGSCOUT_LEAK_PROGRAM});
  EXPECT_EQ(clean.status, 1);
  EXPECT_EQ(clean.err, "rigscout: planted\n");
}

}  // namespace
}  // namespace rigscout::cli
