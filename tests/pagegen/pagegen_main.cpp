// pagegen: writes one generated list page to a file, for the scripts that serve generated pages
// through the fake site (the whole-run benchmark's big lists).
//
//   pagegen list cpu|gpu BYTES SEED OUT [NAME ID]
//
// With NAME (not empty: a row needs a name) and ID the page is listPageWithUnrated's: one row
// named NAME, with no figures, linked to the detail page of id ID. Prints "<rows> rows, <bytes>
// bytes" on success; exits 2 on a usage error and 1 when the file cannot be written.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "pagegen/list_pages.h"

namespace {

namespace pagegen = rigscout::pagegen;

// A decimal number and nothing else.
template <typename T>
std::optional<T> number(std::string_view s) {
  T v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

int usage() {
  std::fputs("usage: pagegen list cpu|gpu BYTES SEED OUT [NAME ID]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 8) return usage();
  const std::string_view what = argv[1];
  const std::string_view site = argv[2];
  const auto bytes = number<std::size_t>(argv[3]);
  const auto seed = number<std::uint64_t>(argv[4]);
  const std::optional<std::size_t> id = argc == 8 ? number<std::size_t>(argv[7]) : 0;
  const bool emptyName = argc == 8 && std::string_view(argv[6]).empty();
  if (what != "list" || (site != "cpu" && site != "gpu") || !bytes || !seed || !id || emptyName) {
    return usage();
  }
  const pagegen::Site s = site == "cpu" ? pagegen::Site::cpu : pagegen::Site::gpu;
  const pagegen::ListPage page = argc == 8
                                     ? pagegen::listPageWithUnrated(s, *bytes, *seed, argv[6], *id)
                                     : pagegen::listPage(s, *bytes, *seed);
  std::ofstream out(argv[5], std::ios::binary | std::ios::trunc);
  out.write(page.html.data(), static_cast<std::streamsize>(page.html.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "pagegen: cannot write %s\n", argv[5]);
    return 1;
  }
  std::printf("%zu rows, %zu bytes\n", page.expected.size(), page.html.size());
  return 0;
}
