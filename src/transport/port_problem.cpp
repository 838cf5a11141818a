#include "transport/port_problem.h"

#include "platform/port_holder.h"
#include "platform/system_error.h"

namespace vantrel::transport {

std::string PortProblem(std::uint16_t port, int system_error) {
  std::string text = "port " + std::to_string(port) + " cannot be opened: " + platform::SystemErrorText(system_error);
  if (const auto holder = platform::FindPortHolder(port)) {
    text += " (held by process " + std::to_string(holder->process_id);
    if (!holder->name.empty()) text += ", " + holder->name;
    text += ")";
  }
  return text;
}

}  // namespace vantrel::transport
