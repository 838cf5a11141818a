// The service's reader of what a device host sends: any bytes, cut into messages as the reading
// thread does until the stream ends or breaks.
//
// Checked: every message read is one the format can write, and writing it again gives back the
// very bytes it was read from (the format has one spelling for each message); a read never takes
// more than the stream holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "devicehost/message_channel.h"
#include "fuzz_check.h"

namespace {

// The host's end of the channel, played from the fuzzer's bytes.
class RecordedChannel : public vantrel::platform::Channel {
 public:
  explicit RecordedChannel(std::string_view bytes) : rest_(bytes) {}
  bool Send(const void*, std::size_t) override { return true; }
  vantrel::platform::ChannelRead Receive(void* data, std::size_t size) override {
    if (size > rest_.size()) {
      rest_ = {};
      return vantrel::platform::ChannelRead::Closed;
    }
    std::memcpy(data, rest_.data(), size);
    rest_.remove_prefix(size);
    return vantrel::platform::ChannelRead::Complete;
  }
  std::size_t left() const { return rest_.size(); }

 private:
  std::string_view rest_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vantrel::fuzz::AsText(data, size);
  RecordedChannel channel(input);
  for (;;) {
    const std::size_t before = channel.left();
    const vantrel::devicehost::ReceiveResult received = vantrel::devicehost::ReceiveMessage(channel);
    if (received.outcome != vantrel::devicehost::Received::Message) break;
    const std::string_view consumed = input.substr(size - before, before - channel.left());
    FUZZ_CHECK(vantrel::devicehost::EncodeMessage(received.message) == consumed);
    FUZZ_CHECK(consumed.size() <= vantrel::devicehost::kLengthBytes + vantrel::devicehost::kMaxBodyBytes);
  }
  return 0;
}
