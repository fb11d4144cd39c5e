// Product names of the kinds both sites list, drawn from the seeded sequence.
#include "pagegen/names.h"

#include <array>
#include <string_view>

#include "pagegen/markup.h"

namespace rigscout::pagegen {

namespace {

using namespace std::string_view_literals;

std::string amdRyzen(Rng& rng) {
  static constexpr std::array<std::string_view, 9> kSuffix = {"",    "X", "XT", "G", "GE",
                                                              "X3D", "H", "HS", "U"};
  const std::size_t series = rng.pick(std::array<std::size_t, 4>{3, 5, 7, 9});
  const std::size_t gen = rng.between(1, 8);
  // Ties the tier to the series, and series 9 makes no draw here. Series 5 with gen 5 and tier 6
  // gives model 5600, or 5650 when the extra 50 is drawn.
  const std::size_t tier = series == 3   ? rng.between(1, 3)
                           : series == 5 ? rng.between(4, 6)
                           : series == 7 ? rng.between(7, 8)
                                         : 9;
  const std::size_t model = gen * 1000 + tier * 100 + (rng.percent(20) ? 50 : 0);
  std::string name = "AMD Ryzen " + num(series) + (rng.percent(10) ? " PRO " : " ") + num(model);
  const std::string_view suffix = rng.pick(kSuffix);
  name += suffix;
  // The chance is drawn only for these three suffixes, because && stops early. Reordering the
  // condition would use up more draws and change every later name for the same seed.
  if ((suffix == "H" || suffix == "HS" || suffix == "U") && rng.percent(25)) {
    name += " with Radeon Graphics";
  }
  return name;
}

std::string intelCore(Rng& rng) {
  static constexpr std::array<std::string_view, 7> kSuffix = {"", "K", "KF", "F", "T", "H", "U"};
  const std::size_t series = rng.pick(std::array<std::size_t, 4>{3, 5, 7, 9});
  const std::size_t gen = rng.between(2, 14);
  // 4770 for the fourth generation, 12700 for the twelfth.
  const std::size_t model = gen * 1000 + series * 100 + rng.below(10) * 10;
  std::string name = "Intel Core i" + num(series) + "-" + num(model);
  name += rng.pick(kSuffix);
  name += " @ " + clockText(rng) + "GHz";
  return name;
}

std::string intelOther(Rng& rng) {
  switch (rng.below(6)) {
    case 0:
      // num and clockText return temporary strings that the list only views. They live until the
      // end of the full expression, by which time cat has copied them; storing the list in a
      // variable first would leave the views dangling.
      return cat({"Intel Xeon E5-26", num(rng.between(10, 99)), " v", num(rng.between(2, 4)), " @ ",
                  clockText(rng), "GHz"});
    case 1:
      return cat({"Intel Xeon ", rng.pick(std::array{"Gold"sv, "Silver"sv, "Platinum"sv}), " ",
                  num(rng.between(4108, 8380)), rng.percent(30) ? "R" : "", " @ ", clockText(rng),
                  "GHz"});
    case 2:
      return cat({"Intel Celeron N", num(rng.between(2800, 5105)), " @ ", clockText(rng), "GHz"});
    case 3:
      return cat(
          {"Intel Pentium Gold G", num(rng.between(5400, 7400)), " @ ", clockText(rng), "GHz"});
    case 4:
      return cat({"Intel Core Ultra ", num(rng.pick(std::array<std::size_t, 3>{5, 7, 9})), " ",
                  num(rng.between(125, 288)), rng.pick(std::array{"H"sv, "U"sv, "V"sv})});
    // Takes the one value left, 5, so all six kinds are equally likely.
    default:
      return cat(
          {"Intel Core2 Quad Q", num(rng.between(6600, 9650)), " @ ", clockText(rng), "GHz"});
  }
}

std::string otherCpu(Rng& rng) {
  switch (rng.below(5)) {
    case 0:
      return cat({"AMD EPYC ", num(rng.between(7251, 9754)), " ",
                  num(rng.pick(std::array<std::size_t, 5>{8, 16, 32, 64, 96})), "-Core"});
    case 1:
      // The clock is drawn in hundreds: 32 gives "3200 MHz". This form has no " @ " and no GHz,
      // unlike the Intel names with a clock.
      return cat({"Apple M", num(rng.between(1, 4)), " ",
                  rng.pick(std::array{"Pro"sv, "Max"sv, "Ultra"sv}), " ", num(rng.between(8, 24)),
                  " Core ", num(rng.between(30, 40) * 100), " MHz"});
    case 2:
      return cat({"AMD A10-", num(rng.between(5700, 9700)), "K Radeon R7, ",
                  num(rng.between(8, 12)), " Compute Cores 4C+", num(rng.between(4, 8)), "G"});
    case 3:
      // One of the few names that needs &amp; in the page.
      return cat({"AMD Athlon Silver ", num(rng.between(3020, 7120)), "U & Radeon Graphics"});
    default:
      return cat(
          {"AMD Phenom II X", num(rng.between(2, 6)), " ", num(rng.between(550, 1100)), "T"});
  }
}

std::string cpuName(Rng& rng) {
  // Shares out of 100: 40 Ryzen, 32 Intel Core, 16 other Intel and 12 the rest. Changing a limit
  // changes the pages that existing seeds produce.
  const std::size_t r = rng.below(100);
  if (r < 40) return amdRyzen(rng);
  if (r < 72) return intelCore(rng);
  if (r < 88) return intelOther(rng);
  return otherCpu(rng);
}

std::string gpuName(Rng& rng) {
  // Nine values for seven kinds: the RTX and RX families have two labels each and so come up twice
  // as often as the others.
  switch (rng.below(9)) {
    case 0:
    case 1: {
      const std::size_t series = rng.between(2, 5) * 1000;
      // A series of 3000 and a second draw of 7 give 3070.
      const std::size_t model = series + rng.between(5, 9) * 10;
      return cat({"GeForce RTX ", num(model),
                  rng.pick(std::array{""sv, " Ti"sv, " SUPER"sv, " Laptop GPU"sv})});
    }
    case 2: {
      const std::size_t series = rng.between(6, 16) * 100;
      // The series may have three or four digits: 900 and 70 give 970, 1600 and 60 give 1660.
      const std::size_t model = series + rng.between(5, 8) * 10;
      return cat({"GeForce GTX ", num(model), rng.pick(std::array{""sv, " Ti"sv, " SUPER"sv})});
    }
    case 3:
    case 4: {
      const std::size_t series = rng.between(5, 7) * 1000;
      const std::size_t tier = rng.between(5, 9) * 100;
      // 6000, 600 and the extra 50 give 6650, so a drawn name can equal the "Radeon RX 6650 XT"
      // that listPage places itself.
      const std::size_t model = series + tier + (rng.percent(30) ? 50 : 0);
      return cat(
          {"Radeon RX ", num(model), rng.pick(std::array{""sv, " XT"sv, " XTX"sv, " GRE"sv})});
    }
    case 5:
      return cat({"Radeon R9 ", num(rng.between(270, 390)), rng.percent(50) ? "X" : ""});
    case 6:
      return cat({"Intel ", rng.pick(std::array{"Arc A770"sv, "Arc A380"sv, "UHD Graphics 630"sv,
                                                "Iris Xe"sv})});
    case 7:
      return cat(
          {"Quadro ", rng.pick(std::array{"RTX "sv, "P"sv, "T"sv}), num(rng.between(4, 8) * 1000)});
    default: {
      // Dual-graphics names carry '+' and, here and there, '&'.
      const std::size_t series = rng.between(6, 8) * 1000;
      // With 7000 and 500 the first number is 7520, and a second draw of 7 makes the name "Radeon
      // HD 7520G + HD 7670M Dual". The '+' tests link escaping, since in a form-encoded query a
      // bare '+' means a space.
      const std::size_t apu = series + rng.between(5, 6) * 100 + 20;
      return cat({"Radeon HD ", num(apu), "G", rng.percent(50) ? " + " : " & ", "HD ",
                  num(rng.between(6, 8) * 1000 + 670), "M Dual"});
    }
  }
}

}  // namespace

// Draws tenths of a GHz and passes them on as hundredths, so the second decimal is 0: 37 becomes
// 370 and then "3.70".
std::string clockText(Rng& rng) { return cents(rng.between(11, 52) * 10); }

std::string productName(Site site, Rng& rng) {
  return site == Site::cpu ? cpuName(rng) : gpuName(rng);
}

// One Rng serves the whole list, so with the same site and seed a longer list begins with the
// shorter one. Repeated names are not removed.
std::vector<std::string> productNames(Site site, std::size_t count, std::uint64_t seed) {
  Rng rng(seed);
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) names.push_back(productName(site, rng));
  return names;
}

}  // namespace rigscout::pagegen
