#include "transport/peer_check.h"

#include <atomic>

#include "common/log.h"
#include "common/text.h"
#include "platform/peer_owner.h"

namespace vantrel::transport {

OtherUsers OtherUsersFromSetting(const std::optional<std::string>& value, bool& valid) {
  valid = true;
  if (!value || EqualsIgnoringCase(*value, "refuse")) return OtherUsers::Refuse;
  if (EqualsIgnoringCase(*value, "allow")) return OtherUsers::Allow;
  valid = false;
  return OtherUsers::Refuse;
}

PeerVerdict CheckPeer(platform::Socket connection, OtherUsers rule) {
  if (rule == OtherUsers::Allow) return PeerVerdict::Serve;
  const platform::PeerOwner owner = platform::FindPeerOwner(connection);
  switch (owner.kind) {
    case platform::PeerOwnerKind::SameUser:
      return PeerVerdict::Serve;
    case platform::PeerOwnerKind::OtherUser:
      WriteRepeatedLog("connection", "a program of " + owner.description + " was refused");
      return PeerVerdict::Refuse;
    case platform::PeerOwnerKind::Gone:
      return PeerVerdict::Drop;
    case platform::PeerOwnerKind::Unknown:
      break;
  }
  static std::atomic<bool> said{false};
  if (!said.exchange(true)) {
    WriteLog("connection", "the user of a connecting program cannot be told (" + owner.description +
                               "): programs of other users are served where this happens");
  }
  return PeerVerdict::Serve;
}

}  // namespace vantrel::transport
