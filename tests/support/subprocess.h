#pragma once
// Runs a program with arguments and an exact environment, capturing its output and status.

#include <string>
#include <vector>

namespace rigscout::testsupport {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

}  // namespace rigscout::testsupport
