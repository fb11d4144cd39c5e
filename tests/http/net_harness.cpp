/*
 * Starts loopback servers as child processes, makes throwaway certificates by running a Python
 * script, and gives tests the ports, file paths, strings and environment control they need. Each
 * start function builds an argument list and hands it to Child, whose constructor blocks until a
 * port or a skip reason is known. Certificates are made lazily in function-local statics that
 * share one temporary folder, the authorities before the leaves they sign. ScopedEnv records old
 * values as it changes variables and undoes the changes in reverse.
 */
#include "net_harness.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace rigscout::http::testing {

namespace {

// curl_global_init once for the whole test process.
class CurlEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK); }
  void TearDown() override { curl_global_cleanup(); }
};

// Registration happens during static initialization, because gtest has to know an environment
// before RUN_ALL_TESTS starts. Nothing reads the pointer; it only gives the call a place to run
// from.
[[maybe_unused]] ::testing::Environment* const kCurlEnvironment =
    ::testing::AddGlobalTestEnvironment(new CurlEnvironment);  // NOLINT: gtest takes ownership

// The loopback servers and the certificate maker.
constexpr std::string_view kLoopbackDir = RIGSCOUT_SOURCE_DIR "/tests/loopback/";

// Runs a command to completion; throws with what it printed when it fails.
void run(const std::vector<std::string>& args) {
  const testsupport::RunResult r = testsupport::run(args, testsupport::inheritedEnvironment());
  if (r.status != 0) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    throw std::runtime_error("command failed: " + line + "\n" + r.out + r.err);
  }
}

// The port of a TCP socket that process pid listens on, from /proc; 0 when none yet.
int listeningPort(pid_t pid) {
  // The kernel shows a socket in the fd folder as a link to a name with its inode number, and
  // /proc/net/tcp lists the same number, so the two are joined on it.
  std::vector<std::string> inodes;
  const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  // With ec, a folder that cannot be opened gives an empty range instead of an exception, so the
  // result is 0 and the caller can poll again.
  for (const auto& entry : std::filesystem::directory_iterator(fdDir, ec)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    // "socket:[12345]" has 14 characters: skipping the 8 of the prefix and leaving out the closing
    // bracket makes this substr(8, 5), which is "12345".
    if (target.starts_with("socket:[")) inodes.push_back(target.substr(8, target.size() - 9));
  }
  // This table holds IPv4 sockets only, so a child has to listen on an IPv4 address to be found
  // here.
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // column titles
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    if (state != "0A") continue;  // LISTEN
    for (const auto& i : inodes) {
      // The local address is hexadecimal, address before port: "0100007F:1F90" gives "1F90", which
      // is 8080 in base 16.
      if (i == inode) return std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
    }
  }
  return 0;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, bool readPort)
    : process_(argv,
               {.output = readPort ? testsupport::Output::Piped : testsupport::Output::Discarded}) {
  constexpr double kStartSeconds = 10;
  if (readPort) {
    const std::string line = process_.readFirstLine(kStartSeconds);
    if (line.starts_with("PORT ")) port_ = std::stoi(line.substr(5));
    if (line.starts_with("SKIP ")) skip_ = line.substr(5);
  } else {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(kStartSeconds);
    // The child needs time to start and bind, so /proc is looked at every 10 ms until a port turns
    // up or the ten seconds are over.
    while (port_ == 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      port_ = listeningPort(process_.pid());
    }
  }
  // A skip reason is a valid outcome: the object is built with port 0, and the test is expected to
  // look at skipReason().
  if (port_ == 0 && !skip_.empty()) return;
  if (port_ == 0) {
    process_.stop();
    throw std::runtime_error(argv[0] + " did not start listening");
  }
}

namespace {

// One folder for the whole process, so that the authorities and the leaves find each other's files
// by name.
const TempDir& pkiDir() {
  static const TempDir dir;
  return dir;
}

// Runs the certificate maker (tests/loopback/certs.py) in the test process's PKI folder.
void makeCerts(std::vector<std::string> args) {
  args.insert(args.begin(), {RIGSCOUT_PYTHON, std::string(kLoopbackDir) + "certs.py"});
  // After the first insertion the interpreter, the script and the subcommand take places 0 to 2,
  // so the folder goes in at 3: python, certs.py, leaf, folder, name and so on.
  args.insert(args.begin() + 3, pkiDir().path());
  run(std::move(args));
}

// The test CA and the unrelated one, made once.
const Certs& authorities() {
  // When a command fails, run() throws out of this initializer; the static then stays unset and
  // the next call tries again.
  static const Certs made = [] {
    makeCerts({"ca", "ca", "rigscout test CA"});
    makeCerts({"ca", "other", "rigscout unrelated CA"});
    Certs c;
    c.caFile = pkiDir().file("ca.pem");
    c.otherCaFile = pkiDir().file("other.pem");
    return c;
  }();
  return made;
}

// A leaf certificate signed by the test CA for the subjectAltName list san (none when empty).
Leaf makeLeaf(const std::string& name, const std::string& cn, const std::string& san,
              bool rsa = false) {
  // Called for its effect: the authority "ca" named in the arguments must exist before it can sign
  // anything.
  authorities();
  std::vector<std::string> args{"leaf", name, "ca", cn, "--san", san};
  if (rsa) args.emplace_back("--rsa");
  makeCerts(std::move(args));
  return Leaf{pkiDir().file(name + ".pem"), pkiDir().file(name + ".key")};
}

constexpr std::string_view kServerNames =
    "IP:127.0.0.1,DNS:localhost,DNS:www.rigscout.test,DNS:proxy.rigscout.test";

}  // namespace

const Certs& certs() {
  static const Certs full = [] {
    Certs c = authorities();
    const Leaf server = makeLeaf("server", "server", std::string(kServerNames));
    // Signed by the same CA as the server's certificate, so a test that uses it fails on the host
    // name and not on trust.
    const Leaf wrong = makeLeaf("wrong", "wrong", "DNS:wrong.rigscout.test");
    makeCerts({"hashed", "cadir", "ca"});
    c.caDir = pkiDir().file("cadir");
    c.serverCert = server.cert;
    c.serverKey = server.key;
    c.wrongCert = wrong.cert;
    c.wrongKey = wrong.key;
    return c;
  }();
  return full;
}

const Leaf& rsaServerCert() {
  static const Leaf made = makeLeaf("rsa-server", "rsa-server", std::string(kServerNames), true);
  return made;
}

const Leaf& commonNameOnlyCert() {
  static const Leaf made = makeLeaf("cn-only", "www.rigscout.test", "");
  return made;
}

std::unique_ptr<Child> startHttpServer(const std::string& cert, const std::string& key,
                                       const std::string& tlsOnly) {
  std::vector<std::string> argv{RIGSCOUT_PYTHON, std::string(kLoopbackDir) + "serve.py", "http"};
  if (!cert.empty()) argv.insert(argv.end(), {"--tls", cert, key});
  if (!tlsOnly.empty()) argv.insert(argv.end(), {"--tls-only", tlsOnly});
  return std::make_unique<Child>(argv, true);
}

std::unique_ptr<Child> startProxy(const std::string& logFile, const std::string& auth) {
  return startProxy(logFile, ProxyListen{}, auth);
}

std::unique_ptr<Child> startProxy(const std::string& logFile, const ProxyListen& listen,
                                  const std::string& auth) {
  std::vector<std::string> argv{RIGSCOUT_PYTHON, std::string(kLoopbackDir) + "serve.py", "proxy"};
  argv.insert(argv.end(),
              {"--log", logFile, "--bind", listen.address, "--port", std::to_string(listen.port)});
  if (!auth.empty()) argv.insert(argv.end(), {"--auth", auth});
  // tlsOnly counts only together with tls; without tls the proxy is a plain one whatever tlsOnly
  // says.
  if (listen.tls && listen.tlsOnly.empty()) {
    argv.insert(argv.end(), {"--tls", certs().serverCert, certs().serverKey});
  } else if (listen.tls) {
    argv.insert(argv.end(),
                {"--tls", rsaServerCert().cert, rsaServerCert().key, "--tls-only", listen.tlsOnly});
  }
  return std::make_unique<Child>(argv, true);
}

std::string freeLoopbackAddress(int port) {
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<int> byte(1, 254);
  for (int attempt = 0; attempt < 20; ++attempt) {
    const std::string address = "127." + std::to_string(byte(pick)) + "." +
                                std::to_string(byte(pick)) + "." + std::to_string(byte(pick));
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    const int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Saved before close(), which may overwrite errno.
    const int err = errno;
    close(fd);
    if (rc == 0) return address;
    // Missing permission for the port is the same on every address, so more attempts would not
    // help. Other failures, such as an address in use, lead to another pick.
    if (err == EACCES || err == EPERM) return "";
  }
  return "";
}

std::unique_ptr<Child> startNghttpd(const std::string& docroot) {
  const Certs& c = certs();
  // The port argument 0 lets the kernel choose, and with readPort false Child looks the choice up
  // in /proc. The explicit IPv4 address is what makes that lookup work.
  return std::make_unique<Child>(
      std::vector<std::string>{"nghttpd", "--address=127.0.0.1", "--htdocs=" + docroot, "0",
                               c.serverKey, c.serverCert},
      false);
}

ScopedEnv::ScopedEnv() {
  for (const char* name :
       {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy",
        "ALL_PROXY", "all_proxy", "REQUEST_METHOD", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
    unset(name);
  }
}

ScopedEnv::~ScopedEnv() {
  // A variable changed twice has two entries, and the oldest must be restored last. If
  // SSL_CERT_FILE was "a", the constructor saves "a" and a later set() saves "unset"; going
  // backwards unsets it first and then puts "a" back.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
}

void ScopedEnv::remember(const std::string& name) {
  const char* old = std::getenv(name.c_str());
  // The value is copied because a later setenv may invalidate the pointer. nullopt keeps a
  // variable that was not set apart from one set to an empty string.
  saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
}

ScopedEnv& ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  setenv(name.c_str(), value.c_str(), 1);
  return *this;
}

ScopedEnv& ScopedEnv::unset(const std::string& name) {
  remember(name);
  unsetenv(name.c_str());
  return *this;
}

std::string local(int port, std::string_view path, bool tls) {
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port) +
         std::string(path);
}

std::string pct(std::string_view s) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string out;
  for (const char ch : s) {
    // A plain char may be signed, and a byte from 0x80 up would then give a negative index into
    // kHex. Byte 0xC3 has the halves 12 and 3 and becomes "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Whole copies of the 16 characters and then a cut one: n = 20 gives "0123456789abcdef0123". A
// shorter pattern is therefore a prefix of any longer one.
std::string pattern(std::size_t n) {
  static constexpr std::string_view kPattern = "0123456789abcdef";
  std::string out;
  out.reserve(n);
  while (out.size() < n) out.append(kPattern.substr(0, std::min(kPattern.size(), n - out.size())));
  return out;
}

int closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for a free port; getsockname then writes the chosen one into addr,
  // where it is still readable after the socket is closed.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  const bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  if (fd >= 0) close(fd);
  if (!bound) throw std::runtime_error("cannot bind a loopback port");
  return ntohs(addr.sin_port);
}

}  // namespace rigscout::http::testing
