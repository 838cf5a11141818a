#include "protocol/command_log.h"

#include "common/log.h"
#include "protocol/dispatcher.h"
#include "protocol/split_message.h"

namespace vantrel::protocol {

std::string ReceivedMessageForLog(std::string_view text, bool with_arguments) {
  if (with_arguments) {
    if (text.size() <= kReceivedBytesLogged) return std::string(text);
    return std::string(text.substr(0, kReceivedBytesLogged)) + " ... (" + std::to_string(text.size()) + " bytes)";
  }
  const CommandText cut = CutCommand(text);
  // A name that is no command could be anything the page wrote, so it is left out too.
  if (!IsCommandName(cut.command)) return "(a text of " + std::to_string(text.size()) + " bytes that names no command)";
  if (cut.argument.empty()) return cut.command;
  return cut.command + " (its argument of " + std::to_string(cut.argument.size()) + " bytes is not logged)";
}

void LogReceivedCommand(std::string_view text, bool with_arguments) {
  LogReceivedMessage(ReceivedMessageForLog(text, with_arguments));
}

}  // namespace vantrel::protocol
