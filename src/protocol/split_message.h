#pragma once
// Cutting a received text into a command name and its argument.
#include <string>
#include <string_view>

namespace vantrel::protocol {

struct CommandText {
  std::string command;
  std::string argument;
};

// Pages send one compact JSON object whose first member holds the command name and whose second
// holds the argument. The text is not parsed as JSON: only the positions of ":", "," and "}"
// matter, and pages rely on the quirks that follow from that (member names are never looked at,
// a third member ends up inside the argument, the last of several objects decides). Nothing is
// ever read outside the text.
CommandText CutCommand(std::string_view text);

}  // namespace vantrel::protocol
