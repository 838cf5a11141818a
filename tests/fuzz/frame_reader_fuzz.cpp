// The bytes a page sends after its handshake, read as the receiving thread reads them: the frame
// reader cuts frames out of whatever arrives, data frames go through the message assembler, and
// while a command waits the reader is asked whether the page has left.
//
// Input: one byte for the size limit, one for how the network cuts the bytes, then the bytes.
// Checked: the same frames come out however the bytes are cut; every frame re-encoded (unmasked,
// or masked as a browser does) reads back the same; a message is its frames' payloads in order;
// nothing exceeds the limit; and the leaving check agrees with the frames that follow.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "transport/frame.h"
#include "transport/message_assembler.h"

namespace vantrel::transport {
namespace {

// What the reader hands out, in order: frames, and how it ended.
struct Event {
  std::uint8_t opcode;
  bool final;
  std::string payload;
  bool operator==(const Event&) const = default;
};

struct Reading {
  std::vector<Event> frames;
  bool too_large = false;
};

// The old pages' goodbye text (status 1001 read as text).
bool IsGoodbye(const std::string& payload) { return payload == std::string_view("\x03?", 2); }

// A small generator for the sizes of the pieces the bytes arrive in.
class Cuts {
 public:
  explicit Cuts(std::uint8_t seed) : state_(seed * 2654435761u + 1) {}
  std::size_t Next(std::size_t left) {
    state_ = state_ * 1103515245u + 12345u;
    const std::size_t bound = (state_ >> 16) % 4 == 0 ? left : 16;  // now and then all the rest
    return 1 + (state_ >> 8) % (bound < left ? bound : left);
  }

 private:
  std::uint32_t state_;
};

// Whether the page's leaving is among the bytes not read yet, found by reading them all.
bool LeavingAhead(FrameReader reader, std::string_view unread) {
  Frame frame;
  for (;;) {
    const std::size_t at = unread.size() - reader.PendingBytes();
    const auto status = reader.DecodeFrame(frame);
    if (status == FrameReader::Status::TooLarge) return true;
    if (status == FrameReader::Status::NeedMore) {
      // A close frame counts from its first byte on.
      return reader.PendingBytes() > 0 && (static_cast<unsigned char>(unread[at]) & 0x0F) == kClose;
    }
    if (frame.opcode == kClose) return true;
    if (frame.opcode != kContinuation && frame.opcode < 0x8 && frame.final && IsGoodbye(frame.payload)) return true;
  }
}

// Reads the bytes in the pieces `cuts` gives (all at once without it), decoding after each piece
// as the receiving thread does, and checks the leaving test before each round of decoding.
Reading Read(std::string_view bytes, std::size_t limit, std::optional<Cuts> cuts) {
  Reading out;
  FrameReader reader(limit);
  std::size_t fed = 0;
  while (fed < bytes.size()) {
    const std::size_t piece = cuts ? cuts->Next(bytes.size() - fed) : bytes.size();
    const std::size_t before = reader.PendingBytes();
    reader.Feed(bytes.data() + fed, piece);
    fed += piece;
    FUZZ_CHECK(reader.PendingBytes() == before + piece);
    // What is pending starts this far into the bytes.
    const std::string_view unread = bytes.substr(fed - reader.PendingBytes(), reader.PendingBytes());
    FUZZ_CHECK(reader.LeavingQueued(&IsGoodbye) == LeavingAhead(reader, unread));

    Frame frame;
    for (;;) {
      const std::size_t pending = reader.PendingBytes();
      const auto status = reader.DecodeFrame(frame);
      if (status == FrameReader::Status::TooLarge) {
        FUZZ_CHECK(reader.PendingBytes() == pending);
        out.too_large = true;
        return out;
      }
      if (status == FrameReader::Status::NeedMore) {
        FUZZ_CHECK(reader.PendingBytes() == pending);
        break;
      }
      FUZZ_CHECK(frame.opcode <= 0x0F);
      FUZZ_CHECK(frame.payload.size() <= limit);
      // A header is 2 to 14 bytes (length forms and the mask key).
      const std::size_t used = pending - reader.PendingBytes();
      FUZZ_CHECK(used >= 2 + frame.payload.size() && used <= 14 + frame.payload.size());
      out.frames.push_back({frame.opcode, frame.final, frame.payload});
    }
  }
  return out;
}

// A frame the service would send, and the same frame as a browser sends it, read back.
void CheckReencoded(const Event& event, std::size_t limit, const std::uint8_t key[4]) {
  const auto opcode = static_cast<Opcode>(event.opcode);
  const std::string header = FrameHeader(opcode, event.payload.size());
  const std::size_t n = event.payload.size();
  FUZZ_CHECK(header.size() == (n <= 125 ? 2u : n <= 0xFFFF ? 4u : 10u));
  FUZZ_CHECK(static_cast<unsigned char>(header[0]) == (0x80 | event.opcode));

  std::string masked = header;
  masked[1] = static_cast<char>(masked[1] | 0x80);
  masked.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < n; ++i) masked += static_cast<char>(event.payload[i] ^ key[i % 4]);

  for (const std::string& bytes : {header + event.payload, masked}) {
    FrameReader reader(limit);
    reader.Feed(bytes.data(), bytes.size());
    Frame frame;
    FUZZ_CHECK(reader.DecodeFrame(frame) == FrameReader::Status::Ready);
    FUZZ_CHECK(frame.opcode == event.opcode && frame.final && frame.payload == event.payload);
    FUZZ_CHECK(reader.PendingBytes() == 0);
  }
}

// The data frames through the assembler, next to a plain account of the message under way: a
// message is its first frame's payload and those of its continuation frames, in order.
void CheckAssembled(const std::vector<Event>& frames, std::size_t limit) {
  MessageAssembler assembler(limit);
  bool under_way = false;
  std::string expected;
  for (const Event& event : frames) {
    if (event.opcode >= 0x8) continue;  // control frames never reach the assembler
    Frame frame{event.opcode, event.final, event.payload};
    std::string message;
    const auto result = assembler.Add(frame, message);
    if (under_way && event.opcode != kContinuation) {
      FUZZ_CHECK(result == MessageAssembler::Result::Broken);
      return;  // the connection ends here
    }
    if (!under_way && event.final) {
      FUZZ_CHECK(result == MessageAssembler::Result::Complete);
      FUZZ_CHECK(message == event.payload);
      continue;
    }
    if (expected.size() + event.payload.size() > limit) {
      FUZZ_CHECK(result == MessageAssembler::Result::TooLarge);
      return;
    }
    expected += event.payload;
    under_way = !event.final;
    if (under_way) {
      FUZZ_CHECK(result == MessageAssembler::Result::Partial);
      continue;
    }
    FUZZ_CHECK(result == MessageAssembler::Result::Complete);
    FUZZ_CHECK(message == expected);
    FUZZ_CHECK(message.size() <= limit);
    expected.clear();
  }
}

}  // namespace
}  // namespace vantrel::transport

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel::transport;
  if (size < 2) return 0;
  // Limits from 1 byte up to beyond what the inputs hold, so the limit's edge is reached both ways.
  const std::size_t limit = 1 + std::size_t(data[0]) * 64;
  const std::string_view bytes = vantrel::fuzz::AsText(data + 2, size - 2);

  const Reading whole = Read(bytes, limit, std::nullopt);
  const Reading cut = Read(bytes, limit, Cuts(data[1]));
  FUZZ_CHECK(whole.frames == cut.frames);
  FUZZ_CHECK(whole.too_large == cut.too_large);

  const std::uint8_t key[4] = {data[0], data[1], 0x5A, 0xA5};
  for (const Event& event : whole.frames) CheckReencoded(event, limit, key);
  CheckAssembled(whole.frames, limit);
  return 0;
}
