#pragma once
// A device's loopback control port: one connection at a time, each text line (ended by "\n", a
// trailing "\r" dropped) answered by the device.
#include <functional>
#include <string>
#include <string_view>

namespace virtual_common {

// The device's answer to one line, sent back as it is: it ends with its own "\n".
using LineAnswer = std::function<std::string(std::string_view line)>;

// Serves the port for the life of the process (run it on a thread of its own); returns only when
// the port cannot be had.
void ServeControlPort(int port, const LineAnswer& answer);

}  // namespace virtual_common
