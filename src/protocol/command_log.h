#pragma once
// The log's line of a message a page sent ("recv message: "): the whole text, or, for sites whose
// policy keeps personal data out of logs (`[Log] commands=without_arguments` in Vantrel.ini), the
// command's name alone: arguments carry names, numbers and addresses. A long text is cut at 256
// bytes with its size: the rest of a large argument (an image, a page's address) tells a reader of
// the log nothing, and a page sending large commands would otherwise fill the day's log quickly.
#include <string>
#include <string_view>

namespace vantrel::protocol {

inline constexpr std::size_t kReceivedBytesLogged = 256;

// What the line says of `text`: the text itself with arguments (its first 256 bytes and
// " ... (N bytes)" when longer); without them, the command's name, and what was left out, or only
// the size of a text that names no command.
std::string ReceivedMessageForLog(std::string_view text, bool with_arguments);

// Logs it within the log's bounds for received messages.
void LogReceivedCommand(std::string_view text, bool with_arguments);

}  // namespace vantrel::protocol
