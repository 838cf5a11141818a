#pragma once
// The log's line of a message a page sent ("recv message: "): the whole text, or, for sites whose
// policy keeps personal data out of logs (`[Log] commands=without_arguments` in Vantrel.ini), the
// command's name alone: arguments carry names, numbers and addresses.
#include <string>
#include <string_view>

namespace vantrel::protocol {

// What the line says of `text`: the text itself with arguments; without them, the command's name,
// and what was left out, or only the size of a text that names no command.
std::string ReceivedMessageForLog(std::string_view text, bool with_arguments);

// Logs it within the log's bounds for received messages.
void LogReceivedCommand(std::string_view text, bool with_arguments);

}  // namespace vantrel::protocol
