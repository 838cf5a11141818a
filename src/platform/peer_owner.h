#pragma once
// Who runs the program at the other end of a loopback TCP connection: the service serves only the
// programs of its own user (and, on Windows, of its own desktop session), since 127.0.0.1 is shared
// by every session of the computer.
#include <string>

#include "platform/net.h"

namespace vantrel::platform {

enum class PeerOwnerKind {
  SameUser,   // this process's own user (and session)
  OtherUser,  // another user, or another desktop session
  Gone,       // the other end has already closed its socket
  Unknown,    // the system cannot tell (Wine's table names no owner, /proc not readable)
};

struct PeerOwner {
  PeerOwnerKind kind = PeerOwnerKind::Unknown;
  // OtherUser: who, in the log's words ("another user (uid 65534)", "session 2").
  // Unknown: why the owner cannot be told.
  std::string description;
};

// The owner of the other end of an accepted loopback connection.
PeerOwner FindPeerOwner(Socket connection);

}  // namespace vantrel::platform
