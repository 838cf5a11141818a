#pragma once
// The line protocol between the service and its desktop companion: one message a line, fields
// apart by single spaces. A field's spaces, control characters and '%' travel as %XX, so any text
// (an address, a tip with line breaks) fits in one field and every line ends at its first '\n'.
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::desktop {

std::string EncodeLineField(std::string_view text);
std::string DecodeLineField(std::string_view field);

// The fields of one line (without its '\n'), each decoded. Empty fields are dropped, so an empty
// text travels only as the last field (read as missing, and so as empty).
std::vector<std::string> SplitLine(std::string_view line);

// A line of encoded fields, ending in '\n'.
std::string JoinLine(const std::vector<std::string>& fields);

}  // namespace vantrel::desktop
