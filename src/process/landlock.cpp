// The Landlock layer of the sandbox: one ruleset that handles every filesystem right meaning
// read, write, create, remove, rename or link, truncate or execute, and (from ABI 4) binding a
// TCP port. Its only rules grant reading on the readable paths: the file itself, or the folder
// and all beneath it. Nothing else is granted on any path or port; connecting out is not
// handled and stays allowed.
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "process/sandbox.h"

// Rights newer than the kernel headers of Debian 12 (Linux 6.1).
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)  // ABI 3
#endif
#ifndef LANDLOCK_ACCESS_NET_BIND_TCP
#define LANDLOCK_ACCESS_NET_BIND_TCP (1ULL << 0)  // ABI 4
#endif

namespace rigscout::process {

namespace {

// The ruleset attribute up to its ABI 4 field; older headers know only the first one, and
// kernels before ABI 4 are given only the first one.
struct RulesetAttr {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;
};

constexpr std::uint64_t kReadFile = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr std::uint64_t kReadFolder = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// Lets the ruleset read `path`: the file it leads to, or the folder and everything beneath it.
// The kernel keeps the rule on the object itself, so a symbolic link grants its target only.
// A path that does not exist adds nothing; false when the path exists and the kernel refuses
// the rule.
bool allowReading(int ruleset, const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return true;
  struct stat st {};
  bool added = false;
  if (::fstat(fd, &st) == 0) {
    landlock_path_beneath_attr rule{};
    rule.allowed_access = S_ISDIR(st.st_mode) ? kReadFolder : kReadFile;
    rule.parent_fd = fd;
    added = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0U) == 0;
  }
  ::close(fd);
  return added;
}

// A new ruleset handling `fs` and `net`, or -1.
int makeRuleset(int abi, std::uint64_t fs, std::uint64_t net) {
  RulesetAttr attr{fs, net};
  const std::size_t size = abi >= 4 ? sizeof attr : offsetof(RulesetAttr, handled_access_net);
  const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attr, size, 0U);
  return ruleset < 0 ? -1 : static_cast<int>(ruleset);
}

}  // namespace

LandlockRights landlockRights(int abi) {
  if (abi < 1) return {};
  LandlockRights r;
  r.fs = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_EXECUTE |
         LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
         LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
         LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SOCK |
         LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  // Each ABI adds rights; a kernel refuses a ruleset naming a right it does not know.
  if (abi >= 2) r.fs |= LANDLOCK_ACCESS_FS_REFER;     // rename and link across directories
  if (abi >= 3) r.fs |= LANDLOCK_ACCESS_FS_TRUNCATE;  // truncate(2), ftruncate, O_TRUNC
  if (abi >= 4) r.net = LANDLOCK_ACCESS_NET_BIND_TCP;
  return r;
}

int landlockAbi() {
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

bool applyLandlock(const std::vector<std::string>& readable) {
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && landlockLayer(landlockAbi(), readable);
}

bool landlockLayer(int abi, const std::vector<std::string>& readable) {
  if (abi < 1) return false;
  const LandlockRights rights = landlockRights(abi);
  int ruleset = makeRuleset(abi, rights.fs, rights.net);
  if (ruleset < 0) return false;
  // What the ruleset handles is refused everywhere but where a rule grants reading.
  bool granted = true;
  for (const std::string& path : systemReads()) granted = allowReading(ruleset, path) && granted;
  for (const std::string& path : readable) granted = allowReading(ruleset, path) && granted;
  if (!granted) {
    // A file the lookup needs would stay unreadable (a kernel or a container that refuses the
    // rule): reading is left unhandled, as before Landlock could restrict it, and the rest holds.
    ::close(ruleset);
    ruleset = makeRuleset(abi, rights.fs & ~kReadFolder, rights.net);
    if (ruleset < 0) return false;
  }
  const bool restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0U) == 0;
  ::close(ruleset);
  return restricted;
}

}  // namespace rigscout::process
