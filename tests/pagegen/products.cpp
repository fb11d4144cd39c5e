// Drawn products and their links, the draws made in one fixed order so that a seed keeps its page.
#include "pagegen/products.h"

#include <utility>

#include "pagegen/markup.h"
#include "pagegen/names.h"

namespace rigscout::pagegen {

Product makeProduct(Site site, Rng& rng, std::size_t id, std::string name) {
  Product p;
  // A given name skips productName and its draws, so the figures below then come from another
  // point of the sequence than with a drawn name.
  p.name = name.empty() ? productName(site, rng) : std::move(name);
  p.id = id;
  p.score = rng.between(400, site == Site::cpu ? 130000 : 40000);
  p.rank = rng.between(1, 5200);
  p.value = rng.percent(12) ? "NA" : cents(rng.between(50, 40000));
  if (rng.percent(15)) {
    p.price = "NA";
  } else {
    // The braces evaluate left to right, so the dollars are drawn before the cents; plain function
    // arguments would leave that order to the compiler. substr(2) keeps what follows the "0." of
    // an amount below one dollar.
    p.price = cat({"$", withCommas(rng.between(20, 7000)), ".", cents(rng.below(100)).substr(2)});
    if (rng.percent(40)) p.price += "*";
  }
  return p;
}

std::string productHref(Site site, Rng& rng, const Product& p) {
  // This draw comes before the one that picks the path; swapping them would change the links a
  // seed gives.
  const std::string q = std::string(keyOf(site)) + "=" + formEscape(p.name) +
                        (rng.percent(8) ? "&" : "&amp;") + "id=" + num(p.id);
  if (site == Site::cpu) {
    switch (rng.below(10)) {
      case 0:
        return "/cpu_lookup.php?" + q;
      case 1:
        return "https://www.cpubenchmark.net/cpu.php?" + q;
      default:
        return "/cpu.php?" + q;
    }
  }
  // Of ten draws, two give the path without a leading slash, which detailPathsOf lists separately.
  switch (rng.below(10)) {
    case 0:
      return "/gpu_lookup.php?" + q;
    case 1:
      return "/video_lookup.php?" + q;
    case 2:
    case 3:
      return "video_lookup.php?" + q;
    default:
      return "/gpu.php?" + q;
  }
}

}  // namespace rigscout::pagegen
