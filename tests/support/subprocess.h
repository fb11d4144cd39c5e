#pragma once
// Runs a program with arguments and an exact environment, capturing its output and status.

#include <sys/types.h>

#include <string>
#include <vector>

namespace rigscout::testsupport {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  double seconds = 0;  // wall time of the run
};

// Runs argv[0] with `argv` and exactly the environment `env` ("NAME=value" entries), standard
// input from /dev/null. A run that outlives `killAfterSeconds` is killed (status 128 + SIGKILL).
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
              double killAfterSeconds = 60);

// Starts argv[0] in the background with this process's environment, standard input from
// /dev/null and standard output and error both written to `outFile`; returns its pid.
pid_t spawnToFile(const std::vector<std::string>& argv, const std::string& outFile);

// Waits for `pid` to end; its exit status, or 128 + signal.
int waitStatus(pid_t pid);

}  // namespace rigscout::testsupport
