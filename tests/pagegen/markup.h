#pragma once
// Text pieces the generated pages are made of: figures as the sites print them, the escaping
// of links and markup, and padding to an exact size.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace rigscout::pagegen {

std::string num(std::size_t n);

// Joins its pieces. The elements of a braced list are evaluated in order, so random draws made
// inside them happen in the same order with every compiler (the operands of + are unsequenced).
std::string cat(std::initializer_list<std::string_view> pieces);

// 17762 -> "17,762".
std::string withCommas(std::size_t n);

// Two decimals: 7398 -> "73.98".
std::string cents(std::size_t c);

// The escaping a form-encoded query value gets: letters, digits and -._~ pass, a space becomes
// '+', every other byte %XX.
std::string formEscape(std::string_view s);

// Text as the site writes it into markup: '&', '<', '>' and '"' as references.
std::string htmlEscape(std::string_view s);

// Replaces every "&amp;" by "&" (the only reference the generated links carry).
std::string decodeAmp(std::string_view s);

// A link as the lookup resolves it against the site's host.
std::string absolute(std::string_view host, std::string href);

// Pads `out` to exactly `bytes` with a comment (or newlines when there is too little room for
// one); does nothing when `out` is already that long.
void padTo(std::string& out, std::size_t bytes);

}  // namespace rigscout::pagegen
