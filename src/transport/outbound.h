#pragma once
// Sending to the pages. Every reply and device result goes to the current "/pc" client; pad
// results also go to the current "/sign" client. A send to a client that has gone, or before
// one has come, is a silent no-op. Frames to one client never interleave.
#include <string_view>

namespace vantrel::transport {

void SendToPc(std::string_view text);
void SendToSign(std::string_view text);

}  // namespace vantrel::transport
