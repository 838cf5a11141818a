#pragma once
// Which program holds a TCP port on this computer, for the log line that says why the service
// could not listen there.
#include <cstdint>
#include <optional>
#include <string>

namespace vantrel::platform {

struct PortHolder {
  std::uint32_t process_id = 0;
  std::string name;  // the program's name; empty when it cannot be told
};

// The process that listens on (or has bound) the local TCP port over IPv4; nullopt when none can be
// found or this user may not see it.
std::optional<PortHolder> FindPortHolder(std::uint16_t port);

}  // namespace vantrel::platform
