#pragma once
// Only the programs of the service's own user (and, on Windows, of its own desktop session) are
// served: a browser or program of another user on the same computer reaches 127.0.0.1 too, and
// would otherwise drive this user's pad and read the cards of this user's customers.
#include <optional>
#include <string>

#include "platform/net.h"

namespace vantrel::transport {

// `[Security] other_users=` of Vantrel.ini.
enum class OtherUsers {
  Refuse,  // the default
  Allow,   // for sites whose pages run in another session on purpose
};

// "refuse" (also when absent) or "allow", in any case; any other value refuses, with `valid` false.
OtherUsers OtherUsersFromSetting(const std::optional<std::string>& value, bool& valid);

enum class PeerVerdict {
  Serve,
  Refuse,  // a program of another user or session: answered 403 where it asked over HTTP
  Drop,    // the other end is gone already: closed without an answer
};

// Whether the program at the other end of an accepted connection may be served. A refusal is
// written to the log as a counted line; where the system cannot tell the owner, that is said once
// in the log and the program is served, as it was before the check.
PeerVerdict CheckPeer(platform::Socket connection, OtherUsers rule);

}  // namespace vantrel::transport
