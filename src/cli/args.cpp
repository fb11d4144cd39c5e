// The command line: the flag grammar, the usage text, the error line and the error exit.
#include "cli/args.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <optional>

#include "cli/output.h"
#include "sanitizers.h"
#include "text/quote.h"
#include "text/space.h"

namespace rigscout::cli {

namespace {

// The four boolean flags, in the order they are defined.
enum Flag { kCpu, kGpu, kHelp, kH, kFlagCount };
constexpr std::array<std::string_view, kFlagCount> kFlagNames = {"cpu", "gpu", "help", "h"};

std::optional<Flag> lookupFlag(std::string_view name) {
  for (int i = 0; i < kFlagCount; ++i) {
    if (kFlagNames[static_cast<std::size_t>(i)] == name) return static_cast<Flag>(i);
  }
  return std::nullopt;
}

std::optional<bool> parseBool(std::string_view v) {
  for (const std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (v == t) return true;
  }
  for (const std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (v == f) return false;
  }
  return std::nullopt;
}

struct FlagParse {
  std::array<bool, kFlagCount> set{};
  std::vector<std::string> positional;
};

Expected<FlagParse> parseFlags(const std::vector<std::string>& args) {
  FlagParse out;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // the first non-flag ends flag parsing
    if (arg == "--") {
      ++i;
      break;
    }
    std::string_view rest = arg.substr(arg[1] == '-' ? 2 : 1);
    if (rest.empty() || rest[0] == '-' || rest[0] == '=') {
      return fail("bad flag syntax: " + std::string(arg));
    }
    std::string_view name = rest;
    std::optional<std::string_view> value;
    if (const auto eq = rest.find('='); eq != std::string_view::npos) {
      name = rest.substr(0, eq);
      value = rest.substr(eq + 1);
    }
    const auto flag = lookupFlag(name);
    if (!flag) return fail("flag provided but not defined: -" + std::string(name));
    bool on = true;
    if (value) {
      const auto b = parseBool(*value);
      if (!b) {
        return fail("invalid boolean value " + text::quote(*value) + " for -" + std::string(name) +
                    ": parse error");
      }
      on = *b;
    }
    out.set[*flag] = on;
  }
  out.positional.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return out;
}

}  // namespace

Expected<ParsedArgs> parseArgs(const std::vector<std::string>& args) {
  auto parsed = parseFlags(args);
  if (!parsed) return fail(parsed.error());
  const auto& set = parsed->set;
  if (set[kH] || set[kHelp]) return HelpRequested{};
  if (parsed->positional.size() != 1) return fail("expected exactly one CPU or GPU search query");
  if (set[kCpu] && set[kGpu]) return fail("choose only one target: --cpu or --gpu");
  if (!set[kCpu] && !set[kGpu]) return fail("missing target: use --cpu or --gpu");
  const std::string_view query = text::trimSpace(parsed->positional.front());
  if (query.empty()) return fail("query cannot be empty");
  return Options{set[kGpu] ? "gpu" : "cpu", std::string(query)};
}

std::string usageText() {
  return "Usage:\n"
         "  rigscout --cpu \"Ryzen 3600x\"\n"
         "  rigscout --gpu \"Radeon RX 6650 XT\"\n"
         "\n"
         "Options:\n"
         "  --cpu  Search PassMark CPU benchmarks\n"
         "  --gpu  Search PassMark GPU benchmarks\n";
}

void printUsage(int fd) { writeAll(fd, usageText()); }

std::string errorLine(const Error& err) {
  return "rigscout: " + text::replaceControls(err.text) + "\n";
}

void exitErr(const Error& err) {
  writeAll(STDERR_FILENO, errorLine(err));
  // The process ends here, its callers' clean-up not run; the leak check of a sanitizer build
  // would not run either.
  checkLeaksBeforeExit();
  std::_Exit(1);
}

}  // namespace rigscout::cli
