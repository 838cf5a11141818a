#pragma once
// Why a listener could not be opened, in words for the administrator who reads the log.
#include <cstdint>
#include <string>

namespace vantrel::transport {

// "port 12001 cannot be opened: address in use (held by process 4242, nc)": the system's cause
// and, when another program holds the port, its process id and name.
std::string PortProblem(std::uint16_t port, int system_error);

}  // namespace vantrel::transport
