/*
 * Moves whole messages over a channel, length first and then exactly that many body bytes. A
 * channel that ends partway through a message reports Closed, not Malformed.
 */
#include "devicehost/message_channel.h"

#include <string>

namespace vantrel::devicehost {

ReceiveResult ReceiveMessage(platform::Channel& channel) {
  unsigned char length[kLengthBytes];
  if (channel.Receive(length, sizeof length) != platform::ChannelRead::Complete) return {Received::Closed, {}};
  const std::optional<std::uint32_t> size = BodyLength(length);
  if (!size) return {Received::Malformed, {}};
  std::string body(*size, '\0');
  // An empty body skips the read and comes out Malformed, since DecodeBody finds no kind in it.
  if (*size > 0 && channel.Receive(body.data(), body.size()) != platform::ChannelRead::Complete) {
    return {Received::Closed, {}};
  }
  std::optional<Message> message = DecodeBody(body);
  if (!message) return {Received::Malformed, {}};
  return {Received::Message, std::move(*message)};
}

bool SendMessage(platform::Channel& channel, const Message& message) {
  const std::string bytes = EncodeMessage(message);
  return channel.Send(bytes.data(), bytes.size());
}

}  // namespace vantrel::devicehost
