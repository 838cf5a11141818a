#pragma once
// Why a listener could not be opened, in words for the administrator who reads the log and for the
// user who looks at the tray icon.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/port_holder.h"

namespace vantrel::transport {

struct PortProblemFacts {
  std::uint16_t port = 0;
  std::string cause;                            // the system's cause: "address in use"
  std::optional<platform::PortHolder> holder;  // the program that holds the port, when one can be told
};

// Looks up the cause of `system_error` and the program that holds the port.
PortProblemFacts FindPortProblem(std::uint16_t port, int system_error);

// "port 12001 cannot be opened: address in use (held by process 4242, nc)": the system's cause
// and, when another program holds the port, its process id and name.
std::string PortProblemText(const PortProblemFacts& facts);
std::string PortProblem(std::uint16_t port, int system_error);

// The short form for the tray icon's tip: "port 12001 is taken by nc" when the holder's name is
// known, else "port 12001 cannot be opened: address in use".
std::string PortProblemTip(const PortProblemFacts& facts);

}  // namespace vantrel::transport
