#pragma once
// The plain form of following a certificate folder's links, which only the tests link: it holds
// the program's own scan (http/cert_links.h) to the same paths in the same order.

#include <string>
#include <vector>

namespace rigscout::http::testing {

// What appendLinkTargets appends, found with readdir, std::filesystem paths and a map of sets.
void plainLinkTargets(const std::string& folder, std::vector<std::string>& paths);

}  // namespace rigscout::http::testing
