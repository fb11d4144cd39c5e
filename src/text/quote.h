#pragma once
// Text made safe for messages and terminals.

#include <string>
#include <string_view>

namespace rigscout::text {

// The %q form: double quotes around the text, a backslash before '"' and '\', \a \b \f \n \r
// \t \v for those controls, \xNN for other ASCII controls, DEL and each invalid byte, \uXXXX or
// \UXXXXXXXX for other non-printable characters. Printable: letters, marks, numbers,
// punctuation, symbols and the ASCII space.
std::string quote(std::string_view s);

// Every C0 control (U+0000..U+001F), DEL and C1 control (U+0080..U+009F) becomes '?', so text
// chosen by a remote page cannot drive the user's terminal. Nothing else changes.
std::string replaceControls(std::string_view s);

}  // namespace rigscout::text
