#pragma once
// The cross-domain policy responder on 127.0.0.1:843.

namespace vantrel::transport {

// One try at the port; false, logged with the cause and the holder, when it cannot listen (yet).
bool OpenPolicyListener();
// The accepting thread's procedure: when the port could not be opened, it first tries it again
// every few seconds until it opens. Never returns once it listens; returns at once when the port
// is closed to this user (843 on Linux without root).
void PolicyAcceptThread();

}  // namespace vantrel::transport
