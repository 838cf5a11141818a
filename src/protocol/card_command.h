#pragma once
#include "protocol/command_context.h"

namespace vantrel::protocol {

// Reads one identity card: connects to the reader, waits for a card and sends its record.
void PiboReadIDCard(const CommandContext& context);

}  // namespace vantrel::protocol
