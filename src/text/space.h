#pragma once
// White space as the program understands it: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000. Not U+200B, not U+FEFF, never an
// invalid byte.

#include <string>
#include <string_view>
#include <vector>

namespace rigscout::text {

bool isSpace(char32_t cp);

std::string_view trimSpace(std::string_view s);

// Fields between runs of white space; empty fields are dropped.
std::vector<std::string_view> splitFields(std::string_view s);

// Fields joined by single spaces.
std::string joinFields(const std::vector<std::string_view>& fields);

// joinFields(splitFields(s)), without building the vector.
std::string collapseSpace(std::string_view s);

}  // namespace rigscout::text
