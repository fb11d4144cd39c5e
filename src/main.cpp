// rigscout: looks up one CPU's or GPU's published PassMark benchmark figures.
#include <cstdlib>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "cli/args.h"
#include "cli/report.h"

int main(int argc, char** argv) {
  using namespace rigscout;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  auto parsed = cli::parseArgs(args);
  if (!parsed) {
    cli::printUsage(std::cerr);
    cli::exitErr(parsed.error());
  }
  if (std::holds_alternative<cli::HelpRequested>(*parsed)) {
    cli::printUsage(std::cout);
    return 0;
  }
  cli::exitErr(Error{"lookup is not built yet"});
}
