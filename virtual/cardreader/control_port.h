#pragma once
// The virtual reader's loopback control port: one connection at a time, one answer line per line.
#include <functional>
#include <string>
#include <string_view>

namespace termb_virtual {

// Serves the port for the life of the process; returns only when the port cannot be had.
void ServeControlPort(int port, const std::function<std::string(std::string_view line)>& answer);

}  // namespace termb_virtual
