#pragma once
// The detail page's parse run over a small built-in page in the site's markup, so that the
// patterns it uses have built their automata before a real page arrives. Patterns build those
// on first use and share them between threads; what they match never depends on it.

namespace rigscout::scrape {

// Parses the built-in page and drops the result. Safe to run on any thread, alongside any parse.
void warmDetailParse();

}  // namespace rigscout::scrape
