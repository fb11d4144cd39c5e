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
  // The first byte of the body that result may still need: it gives the same answer when any
  // of the bytes before it are zero bytes instead.
  std::size_t neededFrom() const;

 private:
  // Looks at the bytes of soFar from checked_ on for two printable ASCII bytes at least 64
  // apart.
  void checkLength(std::string_view soFar);

  std::size_t scanned_ = 0;    // the places before this have been looked at
  Sign sign_ = Sign::nothing;  // what the first place that showed something showed
  // The whole-page rule needs the page trimmed of white space to be a short word; white space
  // is never a printable ASCII byte, so two of them far enough apart rule it out.
  std::size_t printableAt_ = 0;  // the first printable ASCII byte, when printable_
  std::size_t checked_ = 0;      // the bytes before this have been looked at for those two
  bool printable_ = false;
  bool long_ = false;  // the two have been seen: the whole-page rule cannot hold
};

}  // namespace rigscout::scrape
