// The files and folders the fetcher reads during a lookup (see reads.h).
#include "http/reads.h"

#include <openssl/conf.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <utility>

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

// The file or folder named by each ".include" line of the configuration file `path`, and the
// files those include in turn, `depth` levels deep. A relative name is kept twice: from the
// current folder and from the including file's folder, the two places OpenSSL may take it from.
void addIncludes(const std::string& path, int depth, std::vector<std::string>& out) {
  if (depth == 0) return;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::string_view rest = line;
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

struct OpensslFree {
  void operator()(char* p) const { OPENSSL_free(p); }
};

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
