#pragma once
// Status texts for responses that carry no reason phrase (HTTP/2 and HTTP/3).

#include <string>

namespace rigscout::http {

// "<code> <reason phrase>" with the standard phrase for code, or "<code> " when it has none.
// HTTP/2 and HTTP/3 carry no phrase, so their status texts are made this way.
std::string standardStatusText(long code);

}  // namespace rigscout::http
