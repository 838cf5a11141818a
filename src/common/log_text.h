#pragma once
// Texts that came from outside (a page's header, a line of a file), made safe for one log line.
#include <string>
#include <string_view>

namespace vantrel {

// Control and non-ASCII bytes as \xHH, cut after 200 characters.
std::string Printable(std::string_view text);
// The same between double quotes.
std::string Quoted(std::string_view text);

}  // namespace vantrel
