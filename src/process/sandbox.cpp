// The order in which the sandbox is put in force.
#include <sys/prctl.h>

#include "process/sandbox.h"

namespace rigscout::process {

SandboxState restrictProcess(const std::vector<std::string>& readable) {
  // Non-dumpable: other processes of the same user can no longer read this one's memory (it
  // holds the proxy password) through ptrace or /proc/PID/mem, and a crash writes no core file.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  SandboxState state;
  state.landlockAbi = landlockAbi();
  state.landlock = applyLandlock(readable);
  state.seccomp = applySeccomp();
  return state;
}

}  // namespace rigscout::process
