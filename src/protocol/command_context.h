#pragma once
// What a command knows of the client that sent it.
#include <functional>

namespace vantrel::protocol {

struct CommandContext {
  // True once the client that sent the command has gone (close frame, dropped connection, or its
  // socket closed by a clean-up). A command that waits (the card reader) stops waiting then.
  std::function<bool()> client_gone = [] { return false; };
};

}  // namespace vantrel::protocol
