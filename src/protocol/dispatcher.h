#pragma once
#include <string>

#include "protocol/command_context.h"

namespace vantrel::protocol {

// Cuts a received text (ANSI code page) into command and argument and runs the command on the
// calling client thread; returns when the command has finished.
void SplitMessage(const std::string& text, const CommandContext& context);

// Runs the command of that name; unknown and empty names do nothing.
void DispatchCommand(const std::string& command, const std::string& argument, const CommandContext& context);

}  // namespace vantrel::protocol
