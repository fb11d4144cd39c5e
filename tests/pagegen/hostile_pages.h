#pragma once
// Hostile pages: near-miss markup that makes a careless parser backtrack, rescan or run away,
// and (the last kind) rows that do match but leave a careless scan of each row reading to the
// end of the page. Every kind has invalid UTF-8 bytes sprinkled through it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rigscout::pagegen {

enum class Hostile {
  unclosedRows,      // list rows and table rows that open and never close
  unclosedScripts,   // thousands of <script and <style elements with no closing tag
  unclosedH1,        // one huge h1 (and title) without its closing tag
  hrefRuns,          // long runs of <tr><td><a href=" and longer prefixes of a row, never finished
  mixed,             // all of the above interleaved, plus half-built selected-product blocks,
                     // Average headings without their divs and overlong label pairs
  trOpenings,        // "<tr" openings that never end: the page's only '>' is its last byte
  trOpeningsSpace,   // "<tr" openings that all end at one '>', then white space to the end
  labelOpenings,     // "<b" and "<strong" openings that all end at one '>', then a label and its
                     // closing tag, then line feeds to the end
  singleQuotedRows,  // list rows whose links are single-quoted, with no double quote anywhere
};

inline constexpr std::array<Hostile, 9> kHostileKinds = {
    Hostile::unclosedRows,    Hostile::unclosedScripts, Hostile::unclosedH1,
    Hostile::hrefRuns,        Hostile::mixed,           Hostile::trOpenings,
    Hostile::trOpeningsSpace, Hostile::labelOpenings,   Hostile::singleQuotedRows};

std::string_view hostileName(Hostile kind);

// Exactly `bytes` long.
std::string hostilePage(Hostile kind, std::size_t bytes, std::uint64_t seed);

}  // namespace rigscout::pagegen
