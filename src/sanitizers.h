#pragma once
// Whether this build runs under AddressSanitizer, and the leak check for an exit that skips the
// end of the run. LeakSanitizer, part of it, checks for leaks at exit: it stops the process's
// threads with ptrace and reads /proc/self/maps and /proc/self/task, so the sandbox leaves those
// open in such a build. Header-only and free of the rest of the program, so any folder may use
// it.

#if defined(__SANITIZE_ADDRESS__)
#define RIGSCOUT_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RIGSCOUT_UNDER_ASAN 1
#endif
#endif

#ifdef RIGSCOUT_UNDER_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace rigscout {

// Runs LeakSanitizer's check now, in a build with AddressSanitizer; does nothing in any other.
// An exit through std::_Exit skips the check LeakSanitizer runs at the normal end of a process,
// so such an exit calls this first. A leak found ends the process with the sanitizer's report.
inline void checkLeaksBeforeExit() {
#ifdef RIGSCOUT_UNDER_ASAN
  __lsan_do_leak_check();
#endif
}

}  // namespace rigscout
