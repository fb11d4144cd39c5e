// The files and folders the fetcher reads during a lookup (see reads.h).
#include "http/reads.h"

#include <openssl/conf.h>
#include <openssl/crypto.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

#include "http/openssl_handles.h"
#include "http/trust.h"

namespace rigscout::http {

namespace {

// The quoted path in one of OpenSSL_version's "NAME: \"path\"" answers, "" without one.
std::string quotedPath(std::string_view answer) {
  const std::size_t open = answer.find('"');
  const std::size_t close = answer.rfind('"');
  if (open == std::string_view::npos || close <= open) return {};
  return std::string(answer.substr(open + 1, close - open - 1));
}

// The whole content of the file at `path`, "" when it cannot be opened. Read with plain read()
// calls: the run has no other use for a C++ stream before its first fetch, and the first one
// it opens costs more than the file's few reads.
std::string fileText(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  std::array<char, 16384> buf{};
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The file or folder named by each ".include" line of the configuration file `path`, and the
// files those include in turn, `depth` levels deep. A relative name is kept twice: from the
// current folder and from the including file's folder, the two places OpenSSL may take it from.
void addIncludes(const std::string& path, int depth, std::vector<std::string>& out) {
  if (depth == 0) return;
  const std::string text = fileText(path);
  std::string_view remaining = text;
  while (!remaining.empty()) {
    const std::size_t newline = std::min(remaining.find('\n'), remaining.size());
    std::string_view rest = remaining.substr(0, newline);
    remaining.remove_prefix(std::min(newline + 1, remaining.size()));
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
    constexpr std::string_view kInclude = ".include";
    if (!rest.starts_with(kInclude)) continue;
    rest.remove_prefix(kInclude.size());
    rest.remove_prefix(std::min(rest.find_first_not_of(" \t="), rest.size()));
    rest = rest.substr(0, rest.find_last_not_of(" \t\r") + 1);
    if (rest.empty()) continue;
    std::vector<std::string> names = {std::string(rest)};
    if (rest.front() != '/') {
      names.push_back((std::filesystem::path(path).parent_path() / rest).string());
    }
    for (std::string& name : names) {
      addIncludes(name, depth - 1, out);
      out.push_back(std::move(name));
    }
  }
}

}  // namespace

std::vector<std::string> fetcherReads() {
  std::vector<std::string> paths = TrustStore::sources();
  // OPENSSL_CONF is gone by now: this is the distribution's own configuration.
  const std::unique_ptr<char, OpensslFree> config(CONF_get1_default_config_file());
  if (config) {
    paths.emplace_back(config.get());
    addIncludes(config.get(), 4, paths);
  }
  for (const int which : {OPENSSL_MODULES_DIR, OPENSSL_ENGINES_DIR}) {
    if (std::string dir = quotedPath(OpenSSL_version(which)); !dir.empty()) {
      paths.push_back(std::move(dir));
    }
  }
  return paths;
}

}  // namespace rigscout::http
