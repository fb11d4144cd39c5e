#pragma once
// Whether this build runs under AddressSanitizer. LeakSanitizer, part of it, checks for leaks at
// exit: it stops the process's threads with ptrace and reads /proc/self/maps and
// /proc/self/task, so the sandbox leaves those open in such a build.

#if defined(__SANITIZE_ADDRESS__)
#define RIGSCOUT_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RIGSCOUT_UNDER_ASAN 1
#endif
#endif
