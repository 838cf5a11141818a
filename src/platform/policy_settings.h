#pragma once
// Settings the machine's administrators set above the installation's Vantrel.ini, which a user
// cannot change: on Windows the policy keys (Group Policy writes them), on Linux root's
// /etc/vantrel/Vantrel.ini. Each one is given as text in the syntax of Vantrel.ini.
#include <string>
#include <vector>

namespace vantrel::platform {

struct PolicySettings {
  enum class State {
    Absent,      // no such key or file: nothing set there
    Read,        // `text` holds what is set
    Unreadable,  // there but not readable (`problem` says why): what it sets is unknown
    Ignored,     // there but not the administrators' own (`problem` says why): nothing of it counts
  };
  std::string name;  // the key or file, for the log
  State state = State::Absent;
  std::string text;     // "[Section]" lines with "key=value" lines under them
  std::string problem;  // for Unreadable and Ignored
};

// The sources, the one that wins first: HKLM\Software\Policies\Vantrel, then
// HKCU\Software\Policies\Vantrel (a subkey per section, a value per setting); on Linux the one file.
std::vector<PolicySettings> ReadPolicySettings();

}  // namespace vantrel::platform
