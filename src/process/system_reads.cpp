// The files and folders a lookup reads once restricted, whatever it fetches (see sandbox.h).
// Found by tracing whole lookups through a proxy named by address and by host name, on both
// Debian releases: glibc's resolver reads its configuration on the first lookup of a name, and
// loads the modules nsswitch.conf names (mdns, systemd's resolve, myhostname, ...) from the C
// library's own folder; OpenSSL opens the time zone once it reads a certificate's dates.
#include <dlfcn.h>
#include <netdb.h>

#include <string>
#include <string_view>
#include <vector>

#include "process/sandbox.h"
#include "sanitizers.h"

namespace rigscout::process {

namespace {

// The folder the C library was loaded from, as the loader names it ("" when it cannot tell).
std::string libcFolder() {
  Dl_info info{};
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dladdr takes any address
  if (::dladdr(reinterpret_cast<void*>(&::getaddrinfo), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  const std::string_view file = info.dli_fname;
  const std::size_t slash = file.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return std::string(file.substr(0, slash));
}

}  // namespace

std::vector<std::string> systemReads() {
  std::vector<std::string> paths = {
      "/etc/hosts",     "/etc/resolv.conf", "/etc/nsswitch.conf",
      "/etc/host.conf", "/etc/gai.conf",    "/etc/ld.so.cache",
      "/etc/localtime", "/etc/mdns.allow",  "/dev/urandom",
  };
  // Where /lib and /usr/lib are separate folders (a system without the merged /usr), a
  // module's libraries may sit in the other one.
  const std::string libc = libcFolder();
  if (!libc.empty()) {
    paths.push_back(libc);
    constexpr std::string_view kUsr = "/usr";
    if (libc.starts_with("/usr/lib/")) paths.push_back(libc.substr(kUsr.size()));
    if (libc.starts_with("/lib/")) paths.push_back(std::string(kUsr) + libc);
  }
#ifdef RIGSCOUT_UNDER_ASAN
  paths.emplace_back("/proc/self");  // LeakSanitizer at exit
#endif
  return paths;
}

}  // namespace rigscout::process
