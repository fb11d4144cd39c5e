// rigscout: looks up one CPU's or GPU's published PassMark benchmark figures.
#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/args.h"
#include "cli/report.h"
#include "cli/status_line.h"
#include "http/client.h"
#include "http/reads.h"
#include "lookup/strategy.h"
#include "process/sandbox.h"
#include "process/seal.h"
#include "process/streams.h"
#include "sanitizers.h"

int main(int argc, char** argv) {
  using namespace rigscout;
  using namespace std::chrono_literals;

  process::ignoreSigpipe();
  process::fillClosedStandardDescriptors();

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  auto parsed = cli::parseArgs(args);
  if (!parsed) {
    cli::printUsage(STDERR_FILENO);
    cli::exitErr(parsed.error());
  }
  if (std::holds_alternative<cli::HelpRequested>(*parsed)) {
    cli::printUsage(STDOUT_FILENO);
    return 0;
  }
  const auto& options = std::get<cli::Options>(*parsed);

  // A status line while the network is slow, only where a person watches it: standard error is
  // a terminal that can erase a line. Read before the environment is sealed, which drops TERM.
  std::optional<cli::StatusLine> status;
  if (const char* term = std::getenv("TERM"); isatty(STDERR_FILENO) == 1 && term != nullptr &&
                                              *term != '\0' && std::string_view(term) != "dumb") {
    status.emplace(STDERR_FILENO, cli::terminalColumns(STDERR_FILENO));
  }

  process::sealEnvironment(http::kClientVariables);
  // Before libcurl starts: every thread it makes inherits the sandbox, and what it reads from
  // then on (OpenSSL's configuration first) is what the sandbox leaves readable.
#if RIGSCOUT_SANDBOX
  process::restrictProcess(http::fetcherReads());
#endif
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    cli::exitErr(Error{"cannot initialise the HTTP client"});
  }
  lookup::Deadline ctx(20s);
  http::ClientOptions clientOptions;
  clientOptions.perRequest = 15s;
  if (status) {
    clientOptions.onWait = [&status](std::string_view page) {
      status->waiting(page, cli::StatusLine::Clock::now());
    };
  }
  http::Client client(clientOptions);
  auto result = lookup::passmark(client, ctx, options.kind, options.query);
  if (status) status->erase();
  if (!result) cli::exitErr(result.error());

  cli::printResult(STDOUT_FILENO, *result);
  // The report is written and nothing is left to do: the process ends without tearing down
  // the client, the pages and OpenSSL's tables one by one, which the kernel frees at once.
  // The leak check a sanitizer build runs at a normal exit runs here first.
  checkLeaksBeforeExit();
  std::_Exit(0);
}
