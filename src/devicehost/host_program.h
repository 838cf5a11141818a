#pragma once
// Which host program serves a library. On Windows the host's architecture follows the library's:
// the machine type in the library's PE header picks the 32-bit or the 64-bit host, so a 64-bit
// service drives a maker's 32-bit library and the other way round. Elsewhere there is one host.
#include <string>
#include <string_view>

namespace vantrel::devicehost {

enum class Machine { Unknown, X86, X64 };

// The machine type of a PE file from its first bytes (at least the DOS header and the PE header);
// Unknown for anything else.
Machine PeMachine(std::string_view head);

// The host's file name for a library of this machine type, on this build: the build's own host
// ("VantrelDeviceHost.exe", "vantrel-devicehost") when the type is the build's own or unknown,
// "VantrelDeviceHost32.exe" / "VantrelDeviceHost64.exe" for the other architecture.
std::string HostFileName(Machine library_machine);

// The full path of the host program for the library at `library_path`, beside the service's own
// executable.
std::string HostProgramFor(const std::string& library_path);

}  // namespace vantrel::devicehost
