#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "protocol/command_context.h"

namespace vantrel::protocol {

// What one message of a page does: it is logged (protocol/command_log.h), a text that holds no
// command is answered with the test reply, then its command runs. `page_gone` tells whether the
// page has left meanwhile.
void HandlePageMessage(const std::string& text, const std::function<bool()>& page_gone);

// Cuts a received text (ANSI code page) into command and argument and runs the command on the
// calling client thread; returns when the command has finished.
void SplitMessage(const std::string& text, const CommandContext& context);

// Whether a page's command of that name runs something.
bool IsCommandName(std::string_view name);

// Runs the command of that name; unknown and empty names do nothing.
void DispatchCommand(const std::string& command, const std::string& argument, const CommandContext& context);

}  // namespace vantrel::protocol
