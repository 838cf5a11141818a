#pragma once
// How long one call into a maker's library may take before its host is ended. One table for every
// call; `[Devices] call_deadline_ms=` of Vantrel.ini lengthens them all for slow hardware (it never
// shortens one).
//
//   | calls                                                            | deadline |
//   |------------------------------------------------------------------|----------|
//   | pad: load, open and close the device, window, settings, starts   | 5 s      |
//   | card reader: open, close                                          | 5 s      |
//   | card reader: one read attempt (prepare, read, fields, photo)      | 10 s     |
//
// The command in progress has its answer at most 1 s after its deadline.
#include <optional>
#include <string>

namespace vantrel::devicehost {

enum class CallClass {
  Short,        // open, close, settings, image and start calls
  CardAttempt,  // one card read attempt
};

inline constexpr int kShortCallDeadlineMs = 5000;
inline constexpr int kCardAttemptDeadlineMs = 10000;
// The longest deadline Vantrel.ini may set: a host hung for longer helps no one.
inline constexpr int kLongestDeadlineMs = 120000;

// The deadline of a call of this class, lengthened by the setting's text when that is a whole
// number of milliseconds above the table's (at most kLongestDeadlineMs); an unusable text is
// ignored.
int CallDeadlineMs(CallClass call_class, const std::optional<std::string>& setting);

// The setting as Vantrel.ini beside the executable gives it now.
std::optional<std::string> ConfiguredDeadlineSetting();

}  // namespace vantrel::devicehost
