#pragma once
// Whole messages over a channel: the one place that reads and writes the format on either side.
#include <optional>

#include "devicehost/host_message.h"
#include "platform/child_channel.h"

namespace vantrel::devicehost {

enum class Received {
  Message,    // `message` holds the next message
  Closed,     // the other end is gone
  Malformed,  // the bytes break the format: the stream cannot be trusted further
};

struct ReceiveResult {
  Received outcome;
  Message message;
};

// Waits for the next whole message.
ReceiveResult ReceiveMessage(platform::Channel& channel);

// Sends one whole message; false when the other end is gone.
bool SendMessage(platform::Channel& channel, const Message& message);

}  // namespace vantrel::devicehost
