#pragma once
// Sending to the clients that hold the roles: start-up hands these to the outbound sink
// (common/outbound.h), through which the commands and the devices reach the pages. A send to a
// client that has gone, or before one has come, is a silent no-op. Frames to one client never
// interleave.
#include <string_view>

namespace vantrel::transport {

void SendToPc(std::string_view text);
void SendToSign(std::string_view text);

}  // namespace vantrel::transport
