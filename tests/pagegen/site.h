#pragma once
// The two sites a generated page stands for, with the host and the detail paths the lookup
// uses for each.

#include <string_view>
#include <vector>

namespace rigscout::pagegen {

enum class Site { cpu, gpu };

inline std::string_view hostOf(Site site) {
  return site == Site::cpu ? "www.cpubenchmark.net" : "www.videocardbenchmark.net";
}

inline std::vector<std::string_view> detailPathsOf(Site site) {
  if (site == Site::cpu) return {"/cpu.php", "/cpu_lookup.php"};
  return {"/gpu.php", "/gpu_lookup.php", "video_lookup.php", "/video_lookup.php"};
}

// The query key of a product link: "cpu" in ?cpu=..., "gpu" in ?gpu=...
inline std::string_view keyOf(Site site) { return site == Site::cpu ? "cpu" : "gpu"; }

}  // namespace rigscout::pagegen
