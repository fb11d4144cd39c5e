// The seccomp layer of the sandbox: a filter on every thread of the process under which the
// system calls listed below fail with EPERM and every other call is allowed. The calls are
// those that start a program, reach into another process, or change mounts, namespaces, the
// kernel or its keyrings: nothing a network client does. A deny-list, not an allow-list: the
// calls that glibc, libcurl's resolver threads, OpenSSL, nghttp2 and zlib make change with
// every library update, and one call missing from an allow-list would break lookups, while
// Landlock already refuses every write to the filesystem.
#include <seccomp.h>
#include <sys/prctl.h>

#include <cerrno>
#include <memory>

#include "process/sandbox.h"
#include "sanitizers.h"

// LeakSanitizer stops the process's threads with ptrace to scan their stacks at exit; in a
// build with AddressSanitizer, ptrace stays allowed so that leaks are still checked.
#ifdef RIGSCOUT_UNDER_ASAN
#define RIGSCOUT_KEEP_PTRACE 1
#endif

namespace rigscout::process {

namespace {

struct ReleaseFilter {
  void operator()(void* ctx) const { seccomp_release(ctx); }
};
using Filter = std::unique_ptr<void, ReleaseFilter>;

constexpr int kDenied[] = {
    SCMP_SYS(execve),
    SCMP_SYS(execveat),
#ifndef RIGSCOUT_KEEP_PTRACE
    SCMP_SYS(ptrace),
#endif
    SCMP_SYS(process_vm_readv),
    SCMP_SYS(process_vm_writev),
    SCMP_SYS(mount),
    SCMP_SYS(umount2),
    SCMP_SYS(pivot_root),
    SCMP_SYS(chroot),
    SCMP_SYS(unshare),
    SCMP_SYS(setns),
    SCMP_SYS(bpf),
    SCMP_SYS(userfaultfd),
    SCMP_SYS(perf_event_open),
    SCMP_SYS(keyctl),
    SCMP_SYS(add_key),
    SCMP_SYS(request_key),
    SCMP_SYS(kexec_load),
    SCMP_SYS(init_module),
    SCMP_SYS(finit_module),
    SCMP_SYS(delete_module),
    SCMP_SYS(personality),
};

}  // namespace

bool applySeccomp() { return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && seccompLayer(); }

bool seccompLayer() {
  const Filter filter(seccomp_init(SCMP_ACT_ALLOW));
  if (!filter) return false;
  // All threads. no_new_privs, which lets a process without privileges load a filter, is set
  // already: libseccomp is told not to set it once more (its default).
  if (seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0) return false;
  if (seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_NNP, 0) != 0) return false;
  for (const int call : kDenied) {
    if (seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EPERM), call, 0) != 0) return false;
  }
  return seccomp_load(filter.get()) == 0;
}

}  // namespace rigscout::process
