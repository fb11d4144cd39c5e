// The sandbox itself, applied in a forked child that then tries a table of operations and
// reports what each gave; the parent checks the answers and what is left on disk. A row whose
// right the running kernel lacks (an older Landlock ABI) is skipped, and says so.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <netdb.h>
#include <netinet/in.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "process/sandbox.h"
#include "testsupport.h"

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPtraceKept = true;  // LeakSanitizer needs it at exit
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPtraceKept = true;
#else
constexpr bool kPtraceKept = false;
#endif
#else
constexpr bool kPtraceKept = false;
#endif

namespace rigscout::process {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// 0 when a call succeeded, else its errno.
int outcome(long rc) { return rc < 0 ? errno : 0; }

// 0 when the file opens for reading and gives its first byte (or is empty), else the errno.
int readFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char c = 0;
  const ssize_t n = read(fd, &c, 1);
  const int err = errno;
  close(fd);
  return n < 0 ? err : 0;
}

// 0 when the folder lists, else the errno.
int listFolder(const std::string& path) {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  return ec ? ec.value() : 0;
}

// The file the C library was loaded from.
std::string libcFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&getaddrinfo), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  return info.dli_fname;
}

// One operation tried in the sandboxed child.
bool resolvesLocalhost() {
  addrinfo* res = nullptr;
  const int rc = getaddrinfo("localhost", "443", nullptr, &res);
  if (res != nullptr) freeaddrinfo(res);
  return rc == 0;
}

struct Row {
  std::string name;
  bool refused;  // expected: refused (any error) or allowed (success)
  int minAbi;    // the Landlock ABI whose right refuses it; 0 when no Landlock right is needed
  std::function<int()> op;
};

// LandlockRulesRefused: Landlock alone, under a filter of the test's own under which the kernel
// refuses every rule (as a container may).
enum class Layers { Both, LandlockOnly, SeccompOnly, LandlockRulesRefused };

// The test's filter for LandlockRulesRefused; false when it cannot be installed.
bool refuseLandlockRules() {
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
  bool ok = ctx != nullptr &&
            seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(landlock_add_rule), 0) == 0 &&
            seccomp_load(ctx) == 0;
  seccomp_release(ctx);
  return ok;
}

// Forks a child that applies `layers`, runs every row and writes one errno per line; returns
// those numbers. The child ends with _exit, so nothing of this process's exit runs twice.
std::vector<int> runInChild(Layers layers, const std::vector<Row>& rows,
                            const std::vector<std::string>& readable = {}) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    if (layers == Layers::Both) restrictProcess(readable);
    if (layers == Layers::LandlockOnly) applyLandlock(readable);
    if (layers == Layers::LandlockRulesRefused && refuseLandlockRules()) applyLandlock(readable);
    if (layers == Layers::SeccompOnly) applySeccomp();
    std::string out;
    for (const auto& row : rows) out += std::to_string(row.op()) + "\n";
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
      const ssize_t n = write(ends[1], p, left);
      if (n <= 0) _exit(2);
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(ends[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(ends[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(ends[0]);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "the child failed";
  std::vector<int> results;
  std::istringstream in(text);
  for (int v; in >> v;) results.push_back(v);
  EXPECT_EQ(results.size(), rows.size()) << "the child did not answer every row";
  results.resize(rows.size(), -1);
  return results;
}

// Checks each row's answer, skipping (and saying so) rows whose right the kernel lacks.
void expectRows(const std::vector<Row>& rows, const std::vector<int>& results, bool seccompOn) {
  const int abi = landlockAbi();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    if (row.refused && row.minAbi > abi) {
      std::cout << "[  SKIPPED ] " << row.name << ": the kernel's Landlock ABI is " << abi
                << ", the right needs " << row.minAbi << "\n";
      continue;
    }
    if (row.refused && row.minAbi == 0 && !seccompOn) {
      std::cout << "[  SKIPPED ] " << row.name << ": the kernel has no seccomp filters\n";
      continue;
    }
    if (row.refused) {
      EXPECT_NE(results[i], 0) << row.name << " was allowed";
    } else {
      EXPECT_EQ(results[i], 0) << row.name << " failed: " << std::strerror(results[i]);
    }
  }
}

// Whether the running kernel can install a seccomp filter at all.
bool seccompAvailable() { return prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0; }

int execTrue() {
  // In a grandchild, so that an execve that works does not replace the child.
  const pid_t pid = fork();
  if (pid == 0) {
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    execve("/bin/true", argv, environ);
    _exit(errno);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// A directory with a file, a subdirectory with a file, an empty directory, and an output file
// opened for writing before the sandbox (as the shell opens `> report.txt`).
class SandboxTest : public testing::Test {
 protected:
  void SetUp() override {
    // One file for each row that would change it, so that no row's answer hangs on another's.
    for (const char* name : {"existing", "unlinkme", "renameme", "moveme", "truncateme"}) {
      std::ofstream(dir.file(name)) << "keep";
    }
    fs::create_directory(dir.file("sub"));
    std::ofstream(dir.file("sub/inner")) << "inner";
    fs::create_directory(dir.file("empty"));
    outFd = open(dir.file("report.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(outFd, 0);
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  }
  void TearDown() override {
    close(outFd);
    close(listener);
  }

  // Names in the directory, sorted, recursively.
  std::vector<std::string> tree() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      names.push_back(fs::relative(e.path(), dir.path()).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string p(const char* name) const { return dir.file(name); }

  int connectLoopback() const {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int r = outcome(connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr));
    close(s);
    return r;
  }

  TempDir dir;
  int outFd = -1;
  int listener = -1;
  sockaddr_in addr{};
};

TEST_F(SandboxTest, RefusesWritingAndProgramsAndAllowsTheRest) {
  const std::vector<std::string> before = tree();
  const bool resolvesOutside = resolvesLocalhost();
  const std::vector<Row> rows = {
      {"create a file", true, 1,
       [&] { return outcome(open(p("new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)); }},
      {"open an existing file for writing with truncation", true, 1,
       [&] { return outcome(open(p("existing").c_str(), O_WRONLY | O_TRUNC)); }},
      {"open /dev/null for writing", true, 1, [&] { return outcome(open("/dev/null", O_WRONLY)); }},
      {"mkdir", true, 1, [&] { return outcome(mkdir(p("newdir").c_str(), 0755)); }},
      {"unlink", true, 1, [&] { return outcome(unlink(p("unlinkme").c_str())); }},
      {"rmdir", true, 1, [&] { return outcome(rmdir(p("empty").c_str())); }},
      {"rename in one directory", true, 1,
       [&] { return outcome(rename(p("renameme").c_str(), p("renamed").c_str())); }},
      {"rename into another directory", true, 1,
       [&] { return outcome(rename(p("moveme").c_str(), p("sub/moved").c_str())); }},
      {"hard link", true, 1,
       [&] { return outcome(link(p("existing").c_str(), p("hardlink").c_str())); }},
      {"symlink", true, 1, [&] { return outcome(symlink("existing", p("symlink").c_str())); }},
      {"mkfifo", true, 1, [&] { return outcome(mkfifo(p("fifo").c_str(), 0644)); }},
      {"truncate by path", true, 3, [&] { return outcome(truncate(p("truncateme").c_str(), 0)); }},
      {"bind a TCP port", true, 4,
       [&] {
         const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_in a{};
         a.sin_family = AF_INET;
         a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         const int r = outcome(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a));
         close(s);
         return r;
       }},
      {"execve /bin/true", true, 0, execTrue},
      {"read a file in a readable folder", false, 0,
       [&] {
         const int fd = open(p("sub/inner").c_str(), O_RDONLY | O_CLOEXEC);
         if (fd < 0) return errno;
         char buf[16] = {};
         const ssize_t n = read(fd, buf, sizeof buf);
         close(fd);
         return n == 5 && std::string(buf) == "inner" ? 0 : EIO;
       }},
      {"list a readable folder", false, 0,
       [&] {
         std::error_code ec;
         fs::directory_iterator it(dir.path(), ec);
         return ec ? ec.value() : 0;
       }},
      {"write to an output file opened before", false, 0,
       [&] { return write(outFd, "report\n", 7) == 7 ? 0 : errno; }},
      {"connect to a loopback socket", false, 0, [&] { return connectLoopback(); }},
      // The resolver reads its files as it does outside (a bare root may have no hosts file).
      {"resolve localhost as outside", false, 0,
       [resolvesOutside] { return resolvesLocalhost() == resolvesOutside ? 0 : EHOSTUNREACH; }},
      {"start a thread", false, 0,
       [] {
         try {
           std::atomic<int> ran{0};
           std::thread t([&] { ran = 1; });
           t.join();
           return ran.load() == 1 ? 0 : EIO;
         } catch (const std::system_error& e) {
           return e.code().value();
         }
       }},
  };
  const std::vector<int> results = runInChild(Layers::Both, rows, {dir.path()});
  expectRows(rows, results, seccompAvailable());

  // Nothing on disk changed but the output file, which got the child's line.
  EXPECT_EQ(tree(), before);
  for (const char* name : {"existing", "unlinkme", "renameme", "moveme", "truncateme"}) {
    EXPECT_EQ(testsupport::readFile(p(name)), "keep") << name;
  }
  EXPECT_EQ(testsupport::readFile(p("report.txt")), "report\n");
}

TEST_F(SandboxTest, ProcessStateAfterTheSandbox) {
  const auto statusLine = [](const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(key + ":", 0) == 0) return line;
    }
    return std::string();
  };
  std::vector<Row> rows = {
      {"not dumpable", false, 0, [] { return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : EIO; }},
      {"no_new_privs", false, 0,
       [&] { return statusLine("NoNewPrivs") == "NoNewPrivs:\t1" ? 0 : EIO; }},
  };
  if (seccompAvailable()) {
    rows.push_back({"seccomp filter mode", false, 0,
                    [&] { return statusLine("Seccomp") == "Seccomp:\t2" ? 0 : EIO; }});
  } else {
    std::cout << "[  SKIPPED ] seccomp filter mode: the kernel has no seccomp filters\n";
  }
  // The status file stays readable for the rows themselves.
  expectRows(rows, runInChild(Layers::Both, rows, {"/proc/self"}), true);
}

// Reading is refused but for the paths given and the system's own reads: a file given reads and
// its neighbours do not; a folder given reads whole, and a link in it leads to its target only;
// the user's files, the temporary folders and /etc/shadow stay unread, and the resolver's files
// and the C library read. Each refused file reads outside the sandbox, so a refusal is the
// sandbox's.
TEST(Sandbox, ReadsOnlyWhatItWasGivenAndWhatALookupNeeds) {
  TempDir given;  // SSL_CERT_FILE's folder, with the file alone given
  std::ofstream(given.file("trust.pem")) << "trust";
  std::ofstream(given.file("neighbour")) << "neighbour";
  TempDir elsewhere;  // a link target's folder
  std::ofstream(elsewhere.file("target.pem")) << "target";
  std::ofstream(elsewhere.file("beside")) << "beside";
  TempDir certs;  // SSL_CERT_DIR, given with its link
  std::ofstream(certs.file("a.pem")) << "a";
  fs::create_symlink(elsewhere.file("target.pem"), certs.file("link.pem"));
  const std::vector<std::string> readable = {given.file("trust.pem"), certs.path(),
                                             certs.file("link.pem"), "/nonexistent/rigscout"};

  std::vector<Row> rows = {
      {"read the file given", false, 0, [&] { return readFile(given.file("trust.pem")); }},
      {"read a file in the folder given", false, 0, [&] { return readFile(certs.file("a.pem")); }},
      {"list the folder given", false, 0, [&] { return listFolder(certs.path()); }},
      {"read through a link in the folder given", false, 0,
       [&] { return readFile(certs.file("link.pem")); }},
      {"read the given file's neighbour", true, 1,
       [&] { return readFile(given.file("neighbour")); }},
      {"list the given file's folder", true, 1, [&] { return listFolder(given.path()); }},
      {"read beside a link's target", true, 1, [&] { return readFile(elsewhere.file("beside")); }},
  };
  // The user's files and the temporary folders, each where this machine lets a file be made.
  std::vector<std::unique_ptr<TempDir>> folders;
  const char* home = std::getenv("HOME");
  const std::vector<std::pair<std::string, std::string>> places = {
      {"the home folder", home != nullptr ? home : ""}, {"/tmp", "/tmp"}, {"/var/tmp", "/var/tmp"}};
  for (const auto& [name, parent] : places) {
    try {
      if (parent.empty()) throw std::runtime_error("HOME is not set");
      folders.push_back(std::make_unique<TempDir>(parent));
    } catch (const std::exception& e) {
      std::cout << "[  SKIPPED ] read a file in " << name << ": " << e.what() << "\n";
      continue;
    }
    const std::string file = folders.back()->file("secret");
    std::ofstream(file) << "secret";
    rows.push_back({"read a file in " + name, true, 1, [file] { return readFile(file); }});
  }
  if (readFile("/etc/shadow") == 0) {
    rows.push_back({"read /etc/shadow", true, 1, [] { return readFile("/etc/shadow"); }});
  } else {
    std::cout << "[  SKIPPED ] read /etc/shadow: not readable here even without the sandbox\n";
  }
  for (const std::string& path : std::vector<std::string>{"/etc/hosts", "/etc/resolv.conf",
                                                          "/etc/nsswitch.conf", libcFile()}) {
    if (readFile(path) != 0) {
      std::cout << "[  SKIPPED ] read " << path << ": not readable here\n";
      continue;
    }
    rows.push_back({"read " + path, false, 0, [path] { return readFile(path); }});
  }
  for (const Row& row : rows) {
    if (row.refused) {
      ASSERT_EQ(row.op(), 0) << row.name << ": unreadable even outside";
    }
  }
  expectRows(rows, runInChild(Layers::Both, rows, readable), seccompAvailable());
}

// Each layer refuses on its own what it is there for, so neither hides a hole in the other.
TEST_F(SandboxTest, EachLayerHoldsOnItsOwn) {
  const auto create = [&] {
    const int fd = open(p("new").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  };
  const auto read = [&] { return readFile(p("sub/inner")); };
  if (landlockAbi() >= 1) {
    const std::vector<Row> rows = {{"create a file", true, 1, create},
                                   {"execve /bin/true", true, 1, execTrue},
                                   {"read a file not given", true, 1, read}};
    const std::vector<int> results = runInChild(Layers::LandlockOnly, rows);
    expectRows(rows, results, false);
    EXPECT_EQ(results[1], EACCES) << "Landlock itself refuses the program";
    EXPECT_EQ(results[2], EACCES);
  } else {
    std::cout << "[  SKIPPED ] Landlock alone: the kernel has no Landlock\n";
  }
  if (seccompAvailable()) {
    const std::vector<Row> rows = {{"create a file", false, 0, create},
                                   {"execve /bin/true", true, 0, execTrue},
                                   {"read a file not given", false, 0, read}};
    const std::vector<int> results = runInChild(Layers::SeccompOnly, rows);
    expectRows(rows, results, true);
    EXPECT_EQ(results[1], EPERM);
  } else {
    std::cout << "[  SKIPPED ] seccomp alone: the kernel has no seccomp filters\n";
  }
}

// Where the kernel refuses the rules that keep the lookup's files readable, reading is left
// unrestricted rather than refused everywhere; writing is still refused.
TEST_F(SandboxTest, RulesTheKernelRefusesLeaveReadingOpen) {
  if (landlockAbi() < 1 || !seccompAvailable()) {
    GTEST_SKIP() << "needs Landlock and seccomp filters";
  }
  const std::vector<Row> rows = {
      {"read a file not given", false, 0, [&] { return readFile(p("sub/inner")); }},
      {"create a file", true, 1,
       [&] { return outcome(open(p("new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)); }},
  };
  const std::vector<int> results = runInChild(Layers::LandlockRulesRefused, rows, {p("sub/inner")});
  expectRows(rows, results, false);
  EXPECT_EQ(results[1], EACCES) << "Landlock itself refuses the write";
}

// Every call of the filter's list fails with EPERM. Each is made with arguments under which,
// without the filter, it would do nothing harmful and fail otherwise or succeed.
TEST(Sandbox, SeccompRefusesTheListedCallsWithEperm) {
  if (!seccompAvailable()) GTEST_SKIP() << "the kernel has no seccomp filters";
  char* const noArgs[] = {nullptr};
  const std::vector<Row> rows = {
      {"execve", true, 0,
       [&] { return outcome(syscall(SYS_execve, "/nonexistent", noArgs, noArgs)); }},
      {"execveat", true, 0,
       [&] { return outcome(syscall(SYS_execveat, AT_FDCWD, "/nonexistent", noArgs, noArgs, 0)); }},
      {"ptrace", true, 0,
       [] { return outcome(syscall(SYS_ptrace, 7 /* PTRACE_CONT */, 0, 0, 0)); }},
      {"process_vm_readv", true, 0,
       [] { return outcome(syscall(SYS_process_vm_readv, getpid(), nullptr, 0, nullptr, 0, 0)); }},
      {"process_vm_writev", true, 0,
       [] { return outcome(syscall(SYS_process_vm_writev, getpid(), nullptr, 0, nullptr, 0, 0)); }},
      {"mount", true, 0,
       [] { return outcome(syscall(SYS_mount, "none", "/nonexistent", "tmpfs", 0, nullptr)); }},
      {"umount2", true, 0, [] { return outcome(syscall(SYS_umount2, "/nonexistent", 0)); }},
      {"pivot_root", true, 0,
       [] { return outcome(syscall(SYS_pivot_root, "/nonexistent", "/nonexistent")); }},
      {"chroot", true, 0, [] { return outcome(syscall(SYS_chroot, "/nonexistent")); }},
      {"unshare", true, 0, [] { return outcome(syscall(SYS_unshare, 0)); }},
      {"setns", true, 0, [] { return outcome(syscall(SYS_setns, -1, 0)); }},
      {"bpf", true, 0, [] { return outcome(syscall(SYS_bpf, -1, nullptr, 0)); }},
      {"userfaultfd", true, 0, [] { return outcome(syscall(SYS_userfaultfd, -1)); }},
      {"perf_event_open", true, 0,
       [] { return outcome(syscall(SYS_perf_event_open, nullptr, 0, -1, -1, 0)); }},
      {"keyctl", true, 0, [] { return outcome(syscall(SYS_keyctl, -1, 0, 0, 0, 0)); }},
      {"add_key", true, 0,
       [] { return outcome(syscall(SYS_add_key, nullptr, nullptr, nullptr, 0, 0)); }},
      {"request_key", true, 0,
       [] { return outcome(syscall(SYS_request_key, nullptr, nullptr, nullptr, 0)); }},
      {"kexec_load", true, 0, [] { return outcome(syscall(SYS_kexec_load, 0, 0, nullptr, ~0UL)); }},
      {"init_module", true, 0, [] { return outcome(syscall(SYS_init_module, nullptr, 0, "")); }},
      {"finit_module", true, 0, [] { return outcome(syscall(SYS_finit_module, -1, "", 0)); }},
      {"delete_module", true, 0, [] { return outcome(syscall(SYS_delete_module, "", 0)); }},
      {"personality", true, 0, [] { return outcome(syscall(SYS_personality, 0xffffffffUL)); }},
  };
  const std::vector<int> results = runInChild(Layers::SeccompOnly, rows);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (kPtraceKept && rows[i].name == "ptrace") {
      EXPECT_NE(results[i], EPERM) << "ptrace stays allowed for LeakSanitizer";
    } else {
      EXPECT_EQ(results[i], EPERM) << rows[i].name;
    }
  }
}

// The C library's folder, which the resolver's modules are loaded from, is the one dladdr names.
TEST(Sandbox, SystemReadsHoldTheCLibrarysFolder) {
  const std::string file = libcFile();
  ASSERT_NE(file.rfind('/'), std::string::npos) << "dladdr names no file: " << file;
  const std::string folder = file.substr(0, file.rfind('/'));
  const std::vector<std::string> reads = systemReads();
  EXPECT_NE(std::find(reads.begin(), reads.end(), folder), reads.end()) << folder;
}

// The rights handled for each Landlock ABI: every read, write, create, remove, rename, link,
// truncate and execute right the ABI knows, TCP bind from 4, and never the connect right.
TEST(Sandbox, LandlockRightsFollowTheAbi) {
  constexpr std::uint64_t kRefer = 1ULL << 13;     // ABI 2
  constexpr std::uint64_t kTruncate = 1ULL << 14;  // ABI 3
  constexpr std::uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
  constexpr std::uint64_t kAbi1 = kRead | LANDLOCK_ACCESS_FS_EXECUTE |
                                  LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                  LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                                  LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                                  LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                                  LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  constexpr std::uint64_t kBindTcp = 1ULL << 0;
  struct Case {
    int abi;
    std::uint64_t fs;
    std::uint64_t net;
  };
  const std::vector<Case> cases = {
      {0, 0, 0},
      {1, kAbi1, 0},
      {2, kAbi1 | kRefer, 0},
      {3, kAbi1 | kRefer | kTruncate, 0},
      {4, kAbi1 | kRefer | kTruncate, kBindTcp},
      {7, kAbi1 | kRefer | kTruncate, kBindTcp},
  };
  for (const auto& c : cases) {
    const LandlockRights r = landlockRights(c.abi);
    EXPECT_EQ(r.fs, c.fs) << "ABI " << c.abi;
    EXPECT_EQ(r.net, c.net) << "ABI " << c.abi;
    EXPECT_EQ(r.fs & kRead, c.abi >= 1 ? kRead : 0U) << "ABI " << c.abi;
  }
}

}  // namespace
}  // namespace rigscout::process
