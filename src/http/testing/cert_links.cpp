// The plain form of following a certificate folder's links (see cert_links.h): each link's
// target split as a std::filesystem path, the targets grouped in a map of sets by folder, every
// folder listed with readdir.
#include "http/testing/cert_links.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

namespace rigscout::http::testing {

namespace {

namespace fs = std::filesystem;

struct DirClose {
  void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirClose>;

// An entry's type as the listing gives it, asked of the kernel (without following a link) only
// where the file system does not tell.
unsigned char entryType(DIR* dir, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type;
  struct stat st {};
  if (::fstatat(::dirfd(dir), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISLNK(st.st_mode)) return DT_LNK;
  return S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
}

bool isDotEntry(std::string_view name) { return name == "." || name == ".."; }

// Whether `folder` holds regular files only, each of them one of `names`, and one at least.
bool holdsOnly(const std::string& folder, const std::set<std::string>& names) {
  const Dir dir(::opendir(folder.c_str()));
  if (!dir) return false;
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (isDotEntry(entry->d_name)) continue;
    if (entryType(dir.get(), *entry) != DT_REG || !names.contains(entry->d_name)) return false;
    ++count;
  }
  return count > 0;
}

}  // namespace

void plainLinkTargets(const std::string& folder, std::vector<std::string>& paths) {
  const Dir dir(::opendir(folder.c_str()));
  if (!dir) return;
  std::optional<fs::path> base;
  std::map<std::string, std::set<std::string>> byFolder;
  std::array<char, PATH_MAX> buf;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (isDotEntry(entry->d_name) || entryType(dir.get(), *entry) != DT_LNK) continue;
    const ssize_t n = ::readlinkat(::dirfd(dir.get()), entry->d_name, buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) continue;
    const std::string_view text(buf.data(), static_cast<std::size_t>(n));
    if (text.find('/') == std::string_view::npos) continue;
    const fs::path target{std::string(text)};
    if (!target.has_parent_path() || !target.has_filename()) continue;
    if (!target.is_absolute() && !base) {
      std::error_code ec;
      base = fs::canonical(folder, ec);
      if (ec) return;
    }
    const fs::path full = target.is_absolute() ? target : *base / target;
    byFolder[full.parent_path().string()].insert(full.filename().string());
  }
  for (const auto& [targetFolder, names] : byFolder) {
    if (holdsOnly(targetFolder, names)) {
      paths.push_back(targetFolder);
      continue;
    }
    for (const std::string& name : names) {
      std::string file = targetFolder;
      file.append("/").append(name);
      std::error_code typeError;
      if (fs::is_regular_file(file, typeError)) paths.push_back(file);
    }
  }
}

}  // namespace rigscout::http::testing
