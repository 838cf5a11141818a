#pragma once
// The loopback control port: accepts one connection at a time and answers each text line.
#include <string>
#include <string_view>

namespace pad_virtual {

using CommandRunner = std::string (*)(std::string_view line);

// Runs on a thread of its own for the life of the process; returns only when it cannot listen.
void ServeControlPort(int port, CommandRunner run);

}  // namespace pad_virtual
