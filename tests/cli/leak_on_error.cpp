// A program that ends through cli::exitErr, first leaking a block when given an argument: in a
// build with AddressSanitizer, LeakSanitizer must report that block although the exit skips the
// end of the run.
#include "cli/args.h"

namespace {

void* volatile sink = nullptr;

[[gnu::noinline]] void leakABlock() {
  sink = new char[4096];  // NOLINT(cppcoreguidelines-owning-memory): leaked on purpose
  sink = nullptr;
}

}  // namespace

int main(int argc, char** /*argv*/) {
  if (argc > 1) leakABlock();
  rigscout::cli::exitErr(rigscout::Error{"planted"});
}
