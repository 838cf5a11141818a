#pragma once
// The one way out to the pages for everything below the transport: the commands and the devices
// send their texts here, and start-up points it at the transport's clients. Every reply and device
// result goes to the current "/pc" client; pad results also go to the current "/sign" client. A
// send to a client that has gone, or before one has come (or before start-up has set the sink),
// is a silent no-op. Frames to one client never interleave.
#include <string_view>

namespace vantrel {

struct OutboundSink {
  void (*to_pc)(std::string_view text) = nullptr;
  void (*to_sign)(std::string_view text) = nullptr;
};

void SetOutboundSink(OutboundSink sink);

void SendToPc(std::string_view text);
void SendToSign(std::string_view text);

}  // namespace vantrel
