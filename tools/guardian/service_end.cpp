/*
 * Judges how the service ended. EndedOnPurpose decides whether the end was asked for, and
 * DescribeEnd puts the same ServiceEnd into words, as a signal, an exception or an exit code.
 */
#include "tools/guardian/service_end.h"

#include <csignal>
#include <cstdio>

namespace vantrel::guardian {
namespace {

// Windows ends a process that crashed with the exception's code: all of them have the two high
// bits set, which no ordinary exit code has.
constexpr std::uint32_t kExceptionCodes = 0xC0000000u;

const char* ExceptionName(std::uint32_t code) {
  switch (code) {
    case 0xC0000005u: return " (access violation)";
    case 0xC0000006u: return " (in-page error)";
    case 0xC000001Du: return " (illegal instruction)";
    case 0xC0000094u: return " (integer division by zero)";
    case 0xC0000096u: return " (privileged instruction)";
    case 0xC00000FDu: return " (stack overflow)";
    case 0xC000013Au: return " (ended by Ctrl+C)";
    case 0xC0000374u: return " (heap corruption)";
    case 0xC0000409u: return " (stack buffer overrun)";
    default: return "";
  }
}

}  // namespace

bool EndedOnPurpose(const ServiceEnd& end) {
  if (end.announced) return true;
  // SIGTERM and SIGINT count as asked for even when unannounced; an unannounced exit code does
  // not, not even 0.
  return end.kind == ServiceEnd::Kind::Signal && (end.value == SIGTERM || end.value == SIGINT);
}

std::string DescribeEnd(const ServiceEnd& end) {
  char text[96];
  if (end.kind == ServiceEnd::Kind::Signal) {
    const std::string name = SignalAbbreviation(static_cast<int>(end.value));
    // A signal without a known abbreviation is given by number alone.
    if (name.empty()) {
      std::snprintf(text, sizeof text, "signal %u", end.value);
    } else {
      std::snprintf(text, sizeof text, "signal %u (SIG%s)", end.value, name.c_str());
    }
  } else if (end.value >= kExceptionCodes) {
    // 0xC0000005 gives "exception 0xC0000005 (access violation)"; a code missing from the table
    // keeps just its hex number.
    std::snprintf(text, sizeof text, "exception 0x%08X%s", end.value, ExceptionName(end.value));
  } else {
    std::snprintf(text, sizeof text, "exit code %u", end.value);
  }
  return text;
}

}  // namespace vantrel::guardian
