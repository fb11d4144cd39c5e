// The files and folders a lookup reads once restricted, whatever it fetches (see sandbox.h).
// Found by tracing whole lookups through a proxy named by address and by host name, on both
// Debian releases: glibc's resolver reads its configuration on the first lookup of a name, and
// loads the modules nsswitch.conf names (mdns, systemd's resolve, myhostname, ...) from the C
// library's own folder; OpenSSL opens the time zone once it reads a certificate's dates.
#include <link.h>
#include <netdb.h>

#include <cstddef>
#include <cstdint>

#include <string>
#include <string_view>
#include <vector>

#include "process/sandbox.h"
#include "sanitizers.h"

namespace rigscout::process {

namespace {

// The file of the loaded object that holds `address`, as the loader names it ("" when none
// does). The program headers are enough: dladdr would give the same name, but it searches the
// object's symbols for the nearest one first, which costs more than the rest of this list.
std::string objectFile(std::uintptr_t address) {
  struct Search {
    std::uintptr_t address;
    std::string file;
  } search{address, {}};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[i];
          if (segment.p_type != PT_LOAD) continue;
          const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
          if (s->address >= start && s->address - start < segment.p_memsz) {
            s->file = info->dlpi_name != nullptr ? info->dlpi_name : "";
            return 1;
          }
        }
        return 0;
      },
      &search);
  return search.file;
}

// The folder the C library was loaded from, as the loader names it ("" when it cannot tell).
std::string libcFolder() {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the address of a function
  const std::string file = objectFile(reinterpret_cast<std::uintptr_t>(&::getaddrinfo));
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return {};
  return file.substr(0, slash);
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
