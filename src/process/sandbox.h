#pragma once
// The process's sandbox: once applied, the kernel refuses this process (and every thread it
// starts later) every way of writing, creating, removing, renaming, linking or truncating a
// file, of starting a program, and the calls a network client never needs (debugging other
// processes, mounts, namespaces, kernel modules, BPF, keyrings). Reading is refused too, but
// for the files and folders the caller names (the trust store, the TLS library's configuration)
// and those a lookup reads whatever it fetches (systemReads): the user's files stay unread.
//
// Descriptors opened before it keep working: the standard streams wherever the caller pointed
// them (a terminal, a pipe, a file the shell opened). Each layer is best effort: a kernel or a
// container that lacks or refuses it leaves the run exactly as it would be without it.

#include <cstdint>
#include <string>
#include <vector>

namespace rigscout::process {

// What restrictProcess() put in force; the run itself ignores it.
struct SandboxState {
  int landlockAbi = 0;    // the kernel's Landlock ABI version, 0 without Landlock
  bool landlock = false;  // the Landlock ruleset is in force
  bool seccomp = false;   // the seccomp filter is in force
};

// Applies the whole sandbox: the process becomes non-dumpable and gets no_new_privs, then
// Landlock, then the seccomp filter. Silent. Call while the process has a single thread, before
// the HTTP client starts any, so that they all inherit it. `readable` names the files and
// folders that stay readable besides systemReads(): a file (a symbolic link counts as the file
// it leads to) or a folder with everything beneath it. A path that does not exist is passed
// over; where the kernel refuses the rule on one that exists, reading stays unrestricted.
SandboxState restrictProcess(const std::vector<std::string>& readable);

// What the process itself reads once restricted, whatever it fetches: the C library's name
// resolution (hosts, resolv.conf and the file it leads to, nsswitch.conf, host.conf, gai.conf,
// the loader's cache and the folder of the C library, where the resolver's modules and their
// libraries are), the local time zone and the kernel's random device.
std::vector<std::string> systemReads();

// The Landlock access rights handled for a kernel of Landlock ABI `abi` (none for 0). Only the
// two read rights are ever granted, and only on the readable paths.
struct LandlockRights {
  std::uint64_t fs = 0;   // LANDLOCK_ACCESS_FS_* bits
  std::uint64_t net = 0;  // LANDLOCK_ACCESS_NET_* bits
};
LandlockRights landlockRights(int abi);

// The running kernel's Landlock ABI version, 0 when it has none or refuses the call.
int landlockAbi();

// The two layers one by one, for the tests. Each sets no_new_privs itself and returns whether
// it is now in force.
bool applyLandlock(const std::vector<std::string>& readable);
bool applySeccomp();

// The same layers as restrictProcess applies them, once it has set no_new_privs: Landlock for a
// kernel of Landlock ABI `abi` (nothing below 1), and the seccomp filter, which then leaves
// no_new_privs as it is.
bool landlockLayer(int abi, const std::vector<std::string>& readable);
bool seccompLayer();

}  // namespace rigscout::process
