/*
 * Picks the host executable for a library. On Windows HostProgramFor reads the library file,
 * PeMachine takes the machine type from its head, and HostFileName turns that into a name; a file
 * that cannot be read counts as Unknown and gets the build's own host. Elsewhere the library is
 * not looked at.
 */
#include "devicehost/host_program.h"

#include <cstdint>

#include "platform/files.h"
#include "platform/process.h"

namespace vantrel::devicehost {
namespace {

// Enough for the DOS header and a PE header at any place a linker puts it.
constexpr std::size_t kHeadBytes = 4096;

// The caller checks the range first: nothing here tests that `at + size` lies within `bytes`.
std::uint32_t Little(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return value;
}

Machine OwnMachine() {
#if defined(_WIN32) && (defined(__x86_64__) || defined(_M_X64))
  return Machine::X64;
#elif defined(_WIN32)
  return Machine::X86;
#else
  return Machine::Unknown;
#endif
}

std::string ExecutableFolder() {
  const std::string path = platform::ModulePath();
  const auto cut = path.rfind(platform::PathSeparator());
  // The separator is kept, so a file name can be appended directly.
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

}  // namespace

Machine PeMachine(std::string_view head) {
  if (head.size() < 0x40 || head.substr(0, 2) != "MZ") return Machine::Unknown;
  const std::uint32_t pe = Little(head, 0x3c, 4);
  // The first test keeps the subtraction from wrapping below zero. Six bytes are the four of the
  // signature and the two of the machine type read below.
  if (pe > head.size() || head.size() - pe < 6 || head.substr(pe, 4) != std::string_view("PE\0\0", 4)) {
    return Machine::Unknown;
  }
  switch (Little(head, pe + 4, 2)) {
    case 0x014c:
      return Machine::X86;
    case 0x8664:
      return Machine::X64;
    default:
      return Machine::Unknown;
  }
}

std::string HostFileName(Machine library_machine) {
#if defined(_WIN32)
  if (library_machine == Machine::Unknown || library_machine == OwnMachine()) return "VantrelDeviceHost.exe";
  return library_machine == Machine::X86 ? "VantrelDeviceHost32.exe" : "VantrelDeviceHost64.exe";
#else
  (void)library_machine;
  (void)OwnMachine;
  return "vantrel-devicehost";
#endif
}

std::string HostProgramFor(const std::string& library_path) {
  Machine machine = Machine::Unknown;
#if defined(_WIN32)
  std::string bytes;
  if (platform::ReadWholeFile(library_path, bytes).outcome == platform::FileReadResult::Ok) {
    machine = PeMachine(std::string_view(bytes).substr(0, kHeadBytes));
  }
#else
  (void)library_path;
  (void)kHeadBytes;
#endif
  return ExecutableFolder() + HostFileName(machine);
}

}  // namespace vantrel::devicehost
