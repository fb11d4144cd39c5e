// rigscout: looks up one CPU's or GPU's published PassMark benchmark figures.
#include <curl/curl.h>

#include <chrono>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "cli/args.h"
#include "cli/report.h"
#include "lookup/client.h"
#include "lookup/strategy.h"

int main(int argc, char** argv) {
  using namespace rigscout;
  using namespace std::chrono_literals;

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
  const auto& options = std::get<cli::Options>(*parsed);

  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    cli::exitErr(Error{"cannot initialise the HTTP client"});
  }
  lookup::Deadline ctx(20s);
  lookup::ClientOptions clientOptions;
  clientOptions.perRequest = 15s;
  lookup::Client client(clientOptions);
  auto result = lookup::passmark(client, ctx, options.kind, options.query);
  if (!result) cli::exitErr(result.error());

  cli::printResult(std::cout, *result);
  ctx.cancel();
  return 0;
}
