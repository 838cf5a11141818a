/*
 * Picks the time limit for a call by its class, which the setting from the ini file can raise but
 * not lower.
 */
#include "devicehost/call_deadlines.h"

#include <algorithm>
#include <cctype>

#include "common/ini_value.h"
#include "common/paths.h"

namespace vantrel::devicehost {
namespace {

int TableDeadlineMs(CallClass call_class) {
  switch (call_class) {
    case CallClass::Short:
      return kShortCallDeadlineMs;
    case CallClass::CardAttempt:
      return kCardAttemptDeadlineMs;
  }
  return kShortCallDeadlineMs;
}

// A plain decimal number of milliseconds, clamped to the longest deadline; nothing otherwise.
std::optional<int> Milliseconds(const std::string& text) {
  // Nine digits at most, so std::stoi cannot overflow a 32-bit int.
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return std::min(std::stoi(text), kLongestDeadlineMs);
}

}  // namespace

int CallDeadlineMs(CallClass call_class, const std::optional<std::string>& setting) {
  const int table = TableDeadlineMs(call_class);
  if (!setting) return table;
  // An unusable text counts as 0 and leaves the table's value. "7000" raises a Short call from
  // 5000 to 7000 but leaves a CardAttempt at 10000.
  return std::max(table, Milliseconds(*setting).value_or(0));
}

std::optional<std::string> ConfiguredDeadlineSetting() {
  return IniFileValue(BesideExecutable("Vantrel.ini"), "Devices", "call_deadline_ms");
}

}  // namespace vantrel::devicehost
