#pragma once
// Texts that came from outside (a page's header, a line of a file), made safe for one log line.
#include <string>
#include <string_view>

namespace vantrel {

// Control and non-ASCII bytes as \xHH. A text longer than 240 characters so written is cut after
// 200 and marked " ... (N bytes)", N its whole length; a shorter one is kept whole, so that a text
// made printable once stays as it is when made printable again.
std::string Printable(std::string_view text);
// The same between double quotes.
std::string Quoted(std::string_view text);

}  // namespace vantrel
