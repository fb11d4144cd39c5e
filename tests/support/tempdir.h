#pragma once
// A fresh directory under the system's temporary directory (or under another folder), removed
// with its contents.

#include <string>
#include <string_view>

namespace rigscout::testsupport {

class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& parent);  // throws when it cannot be made there
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

}  // namespace rigscout::testsupport
