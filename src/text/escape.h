#pragma once
// Text as a URL query component, the form in which a query and a product name go into an address.

#include <string>
#include <string_view>

namespace rigscout::text {

// Letters, digits and -._~ pass, a space becomes '+', every other byte %XX in upper-case
// hexadecimal.
std::string escapeQueryComponent(std::string_view query);

}  // namespace rigscout::text
