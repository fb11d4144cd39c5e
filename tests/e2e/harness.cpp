#include "harness.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace rigscout::e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kE2eDir = std::string(RIGSCOUT_SOURCE_DIR) + "/tests/e2e";
// The loopback server (serve.py) and the certificate maker (certs.py).
const std::string kLoopbackDir = std::string(RIGSCOUT_SOURCE_DIR) + "/tests/loopback";

using testsupport::readFile;

// Runs a helper command to its end with stdout/stderr sent to `errFile`; returns its status.
int runQuiet(const std::vector<std::string>& argv, const std::string& errFile) {
  return testsupport::Background(argv, {.output = testsupport::Output::ToFile, .file = errFile})
      .wait();
}

}  // namespace

std::vector<std::string> SiteLog::urls() const {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back("https://" + r.host + r.target);
  return out;
}

std::size_t SiteLog::connectionsUsed() const {
  std::set<int> ids;
  for (const auto& r : requests) ids.insert(r.conn);
  return ids.size();
}

FakeSite::FakeSite(SiteOptions opts) {
  const std::string dir = dir_.path();
  std::vector<std::string> argv = {RIGSCOUT_E2E_PYTHON,
                                   kLoopbackDir + "/serve.py",
                                   "site",
                                   "--certs",
                                   dir + "/certs",
                                   "--proto",
                                   opts.proto,
                                   "--log",
                                   dir + "/requests.log",
                                   "--port-file",
                                   dir + "/port"};
  for (const auto& s : opts.scenarios) {
    argv.push_back("--scenario");
    argv.push_back(kE2eDir + "/scenarios/" + s);
  }
  if (!opts.overrides.empty()) {
    std::ofstream(dir + "/overrides.json") << opts.overrides;
    argv.push_back("--scenario");
    argv.push_back(dir + "/overrides.json");
  }
  if (!opts.certNames.empty()) {
    argv.push_back("--cert-names");
    argv.push_back(opts.certNames);
  }
  if (opts.record) {
    argv.push_back("--record");
    argv.push_back(dir + "/received");
  }

  const std::string errFile = dir + "/site.err";
  process_ = std::make_unique<testsupport::Background>(
      argv, testsupport::Launch{.output = testsupport::Output::ToFile, .file = errFile});

  // The site writes its port file (atomically) once it listens.
  const auto giveUp = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < giveUp) {
    std::string port = readFile(dir + "/port");
    if (!port.empty()) {
      port_ = std::stoi(port);
      return;
    }
    if (process_->ended()) {
      throw std::runtime_error("fake site exited at start-up: " + readFile(errFile));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("fake site did not start: " + readFile(errFile));
}

std::string FakeSite::proxyURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string FakeSite::caFile() const { return dir_.path() + "/certs/ca.pem"; }

std::vector<std::string> FakeSite::env() const {
  std::vector<std::string> env = {"HTTPS_PROXY=" + proxyURL(), "SSL_CERT_FILE=" + caFile()};
  // Sanitizer settings are not the program's input; keep them so an ASan run reports the same.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
  return env;
}

std::string FakeSite::received() const { return readFile(dir_.path() + "/received"); }

SiteLog FakeSite::log() const {
  SiteLog log;
  std::istringstream in(readFile(dir_.path() + "/requests.log"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    int conn = 0;
    std::string kind;
    f >> conn >> kind;
    if (kind == "tunnel") {
      log.tunnels.push_back(conn);
    } else if (kind == "refused") {
      log.refused.push_back(line);
    } else {
      Request r;
      r.conn = conn;
      r.proto = kind;
      f >> r.method >> r.host >> r.target;
      log.requests.push_back(r);
    }
  }
  return log;
}

std::string makeForeignCA(const std::string& dir) {
  const std::string err = dir + "/make-certs.err";
  int rc = runQuiet({RIGSCOUT_E2E_PYTHON, kLoopbackDir + "/certs.py", "site", dir}, err);
  if (rc != 0) throw std::runtime_error("cannot make certificates: " + readFile(err));
  return dir + "/ca.pem";
}

RunResult runRigscout(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      double killAfterSeconds, testsupport::Streams streams) {
  std::vector<std::string> argv = {RIGSCOUT_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return testsupport::run(argv, env, killAfterSeconds, streams);
}

}  // namespace rigscout::e2e
