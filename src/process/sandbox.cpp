// The order in which the sandbox is put in force.
#include <sys/prctl.h>

#include "process/sandbox.h"

namespace rigscout::process {

SandboxState restrictProcess(const std::vector<std::string>& readable) {
  // Non-dumpable: other processes of the same user can no longer read this one's memory (it
  // holds the proxy password) through ptrace or /proc/PID/mem, and a crash writes no core file.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // Both layers need it (without privileges); where it cannot be set, neither goes in force.
  SandboxState state;
  state.landlockAbi = landlockAbi();
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return state;
  state.landlock = landlockLayer(state.landlockAbi, readable);
  state.seccomp = seccompLayer();
  return state;
}

}  // namespace rigscout::process
