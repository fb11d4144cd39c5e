#pragma once
// A product with the figures the list and detail pages show for it, and its link as the pages
// write it.

#include <cstddef>
#include <string>

#include "pagegen/rng.h"
#include "pagegen/site.h"

namespace rigscout::pagegen {

struct Product {
  std::string name;
  std::size_t id = 0;
  std::size_t score = 0;
  std::size_t rank = 0;
  std::string value;  // "73.98" or "NA"
  std::string price;  // "$240.10*" or "NA"
};

// A product of the site with id `id`, named `name` or, when that is empty, a drawn name.
Product makeProduct(Site site, Rng& rng, std::size_t id, std::string name = {});

// The link of a product in a list or chart, as the page writes it (with &amp; or &).
std::string productHref(Site site, Rng& rng, const Product& p);

}  // namespace rigscout::pagegen
