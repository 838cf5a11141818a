#include "transport/port_problem.h"

#include "platform/system_error.h"

namespace vantrel::transport {

PortProblemFacts FindPortProblem(std::uint16_t port, int system_error) {
  return {port, platform::SystemErrorText(system_error), platform::FindPortHolder(port)};
}

std::string PortProblemText(const PortProblemFacts& facts) {
  std::string text = "port " + std::to_string(facts.port) + " cannot be opened: " + facts.cause;
  if (facts.holder) {
    text += " (held by process " + std::to_string(facts.holder->process_id);
    if (!facts.holder->name.empty()) text += ", " + facts.holder->name;
    text += ")";
  }
  return text;
}

std::string PortProblem(std::uint16_t port, int system_error) {
  return PortProblemText(FindPortProblem(port, system_error));
}

std::string PortProblemTip(const PortProblemFacts& facts) {
  const std::string port = "port " + std::to_string(facts.port);
  if (facts.holder && !facts.holder->name.empty()) return port + " is taken by " + facts.holder->name;
  return port + " cannot be opened: " + facts.cause;
}

}  // namespace vantrel::transport
