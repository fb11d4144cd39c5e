#pragma once
// The anti-bot page test: whether a page is a bot-protection or challenge page, on the whole
// body or on a body that arrives in pieces.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rigscout::scrape {

// True when body looks like a bot-protection or challenge page rather than the page asked for,
// by two rules on the page lower-cased by Unicode simple case mapping: the marker rule (it holds
// "403 forbidden", "just a moment", "enable javascript and cookies" or "cf-chl") and the
// whole-page rule (with the white space around it trimmed, it is "forbidden").
bool isBlocked(std::string_view body);

// isBlocked while the body arrives: grew with the body read so far (each time a prefix of the
// next time's), then result with the whole body, which gives isBlocked's answer for it.
class BlockedTest {
 public:
  // What a place of the body shows: nothing, a marker standing in full up to ASCII letter case,
  // or the first byte of U+0130 or U+212A (which lower-case to ASCII letters).
  enum class Sign : std::uint8_t { nothing, marker, foldingCharacter };

  void reset();
  void grew(std::string_view soFar);
  bool result(std::string_view body) const;

 private:
  std::size_t scanned_ = 0;    // the places before this have been looked at
  Sign sign_ = Sign::nothing;  // what the first place that showed something showed
};

}  // namespace rigscout::scrape
