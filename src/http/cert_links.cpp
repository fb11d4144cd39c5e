// What the links in a certificate folder lead to (see cert_links.h). The scan runs on every
// start, before the sandbox, over folders of a few hundred links, so it asks the kernel for
// nothing a listing or a link's text already tells: each folder is read with getdents64 into one
// buffer, a link's text is split where it lies, and every target is kept in one string, the
// grouping sorting offsets into it.
#include "http/cert_links.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>

namespace rigscout::http {

namespace {

// A descriptor, closed when this goes away; -1 when the open failed.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&&) = delete;
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Fd openFolder(const char* path) {
  return Fd(::open(path, O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC));
}

// What realpath gives back, which it allocated with malloc.
struct FreeChars {
  void operator()(char* p) const { std::free(p); }  // NOLINT(cppcoreguidelines-owning-memory)
};

// The one buffer every listing of a scan is read into: a folder of a few hundred certificates
// fits in one getdents64 call.
constexpr std::size_t kListingSize = 32768;
using Listing = std::array<char, kListingSize>;

// Calls visit(name, type) for every entry of the open folder `fd` but "." and "..", with the
// type as the listing gives it (DT_UNKNOWN where the file system does not tell), until visit
// returns false; the listing ends at its end or at the first error. False when visit stopped it.
template <typename Visit>
bool forEachEntry(int fd, Listing& buf, Visit visit) {
  for (;;) {
    const ssize_t n = ::getdents64(fd, buf.data(), buf.size());
    if (n <= 0) return true;
    for (std::size_t pos = 0; pos < static_cast<std::size_t>(n);) {
      unsigned short length = 0;
      std::memcpy(&length, buf.data() + pos + offsetof(dirent64, d_reclen), sizeof length);
      const auto type = static_cast<unsigned char>(buf[pos + offsetof(dirent64, d_type)]);
      const char* name = buf.data() + pos + offsetof(dirent64, d_name);
      if (length == 0) return true;  // not a listing the kernel gives
      pos += length;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (!visit(name, type)) return false;
    }
  }
}

// An entry's type: the listing's, else asked of the kernel without following a link (DT_LNK,
// DT_REG or DT_UNKNOWN then).
unsigned char entryType(int fd, const char* name, unsigned char listed) {
  if (listed != DT_UNKNOWN) return listed;
  struct stat st {};
  if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISLNK(st.st_mode)) return DT_LNK;
  return S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
}

// One link's target, as offsets into the scan's text of targets: its folder, then its name.
struct Target {
  std::size_t folder;
  std::size_t folderLength;
  std::size_t name;
  std::size_t nameLength;
};

// Splits the target path `path` (a slash in it, not at its end) as its folder and its name, the
// folder without the slashes before the name: "/" for a name just under the root.
Target split(std::string_view path, std::size_t at) {
  const std::size_t slash = path.rfind('/');
  std::size_t folderEnd = slash;
  while (folderEnd > 0 && path[folderEnd - 1] == '/') --folderEnd;
  return Target{at, folderEnd == 0 ? 1 : folderEnd, at + slash + 1, path.size() - slash - 1};
}

// Whether the open folder `fd` holds regular files only, each of them one of `names` (sorted),
// and one at least.
bool holdsOnly(int fd, Listing& buf, std::span<const std::string_view> names) {
  std::size_t count = 0;
  const bool whole = forEachEntry(fd, buf, [&](const char* name, unsigned char type) {
    if (entryType(fd, name, type) != DT_REG) return false;
    if (!std::binary_search(names.begin(), names.end(), std::string_view(name))) return false;
    ++count;
    return true;
  });
  return whole && count > 0;
}

}  // namespace

void appendLinkTargets(const std::string& folder, std::vector<std::string>& paths) {
  const Fd dir = openFolder(folder.c_str());
  if (dir.get() < 0) return;
  const auto buf = std::make_unique_for_overwrite<Listing>();
  std::string text;  // every target's whole path, one after the other
  std::vector<Target> targets;
  // The folder's real place, looked up once, when the first relative target with a folder in it
  // needs it: most links lead to an absolute path or to a name beside them.
  std::unique_ptr<char, FreeChars> base;
  bool baseMissing = false;
  // One buffer for every link: each read is used up to its length.
  std::array<char, PATH_MAX> link;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  forEachEntry(dir.get(), *buf, [&](const char* name, unsigned char type) {
    if (entryType(dir.get(), name, type) != DT_LNK) return true;
    const ssize_t n = ::readlinkat(dir.get(), name, link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return true;
    const std::string_view target(link.data(), static_cast<std::size_t>(n));
    // A target without a slash is a name in the folder itself; one ending in a slash names no
    // file.
    if (target.find('/') == std::string_view::npos || target.back() == '/') return true;
    const std::size_t at = text.size();
    if (target.front() != '/') {
      if (!base) {
        base.reset(::realpath(folder.c_str(), nullptr));
        if (!base) {
          baseMissing = true;
          return false;
        }
      }
      text.append(base.get());
      if (text.back() != '/') text.push_back('/');
    }
    text.append(target);
    targets.push_back(split(std::string_view(text).substr(at), at));
    return true;
  });
  if (baseMissing) return;

  const std::string_view all = text;
  const auto folderOf = [all](const Target& t) { return all.substr(t.folder, t.folderLength); };
  const auto nameOf = [all](const Target& t) { return all.substr(t.name, t.nameLength); };
  std::sort(targets.begin(), targets.end(), [&](const Target& a, const Target& b) {
    const int byFolder = folderOf(a).compare(folderOf(b));
    return byFolder != 0 ? byFolder < 0 : nameOf(a) < nameOf(b);
  });
  std::vector<std::string_view> names;
  for (auto first = targets.begin(); first != targets.end();) {
    const std::string_view targetFolder = folderOf(*first);
    names.clear();
    auto next = first;
    for (; next != targets.end() && folderOf(*next) == targetFolder; ++next) {
      if (names.empty() || names.back() != nameOf(*next)) names.push_back(nameOf(*next));
    }
    first = next;
    std::string path(targetFolder);
    if (const Fd group = openFolder(path.c_str());
        group.get() >= 0 && holdsOnly(group.get(), *buf, names)) {
      paths.push_back(std::move(path));
      continue;
    }
    path.push_back('/');
    const std::size_t folderLength = path.size();
    for (const std::string_view name : names) {
      path.resize(folderLength);
      path.append(name);
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) paths.push_back(path);
    }
  }
}

}  // namespace rigscout::http
