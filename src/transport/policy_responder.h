#pragma once
// The cross-domain policy responder on 127.0.0.1:843.

namespace vantrel::transport {

bool OpenPolicyListener();
void PolicyAcceptThread();

}  // namespace vantrel::transport
