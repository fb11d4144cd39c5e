// The program's real time limits against a fake site that never answers: 15 seconds for a
// request that starts early in the run, 20 seconds for the whole run. Each test waits that long.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

namespace rigscout::e2e {
namespace {

TEST(Deadline, GpuListStallFailsAtThePerRequestLimit) {
  SiteOptions o;
  o.scenarios = {"site.json", "stalled-gpu-list.json"};
  FakeSite site(o);
  RunResult run = runRigscout({"--gpu", "Radeon RX 6650 XT"}, site.env());
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "rigscout: Get \"https://www.videocardbenchmark.net/gpu_list.php\": context deadline "
            "exceeded (Client.Timeout exceeded while awaiting headers)\n");
  EXPECT_EQ(run.status, 1);
  // The 15-second request limit, not the 20-second run deadline.
  EXPECT_GE(run.seconds, 14.5);
  EXPECT_LT(run.seconds, 19.0);
  EXPECT_EQ(site.log().urls(),
            std::vector<std::string>{"https://www.videocardbenchmark.net/gpu_list.php"});
}

TEST(Deadline, CpuDirectStallLeavesTheListOnlyTheRestOfTheRun) {
  // The direct page stalls for its full 15 seconds (silently dropped); the list fetch then has
  // no request limit of its own and ends with the run deadline, without the request-limit note.
  SiteOptions o;
  o.proto = "http1.1";
  o.scenarios = {"site.json", "stalled-cpu.json"};
  FakeSite site(o);
  RunResult run = runRigscout({"--cpu", "Ryzen 3600x"}, site.env());
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "rigscout: Get \"https://www.cpubenchmark.net/cpu-list/all\": context deadline "
            "exceeded\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_GE(run.seconds, 19.5);
  EXPECT_LT(run.seconds, 24.0);
  EXPECT_EQ(site.log().urls(),
            (std::vector<std::string>{"https://www.cpubenchmark.net/cpu.php?cpu=Ryzen+3600x",
                                      "https://www.cpubenchmark.net/cpu-list/all"}));
}

}  // namespace
}  // namespace rigscout::e2e
