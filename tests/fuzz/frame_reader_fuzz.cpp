// The bytes a page sends after its handshake, read as the receiving thread reads them: the frame
// reader cuts frames out of whatever arrives, data frames go through the message assembler, and
// while a command waits the reader is asked whether the page has left.
//
// Input: one byte for the size limit, one for how the network cuts the bytes, then the bytes.
// Checked: the same frames, and the same end, come out however the bytes are cut; every frame
// the service sends re-encoded as a browser sends it reads back the same; a message is its frames'
// payloads in order; nothing exceeds the limit; and the leaving check agrees with the frames that
// follow. Statuses beyond Ready and NeedMore, and results beyond Complete and Partial, end the
// connection, whatever rule they stand for.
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
  std::optional<FrameReader::Status> end;  // the status that ended the connection, if one did
};

bool Ends(FrameReader::Status status) {
  return status != FrameReader::Status::Ready && status != FrameReader::Status::NeedMore;
}

// The old pages' goodbye text (status 1001 read as text), which counts up to its first zero byte.
bool IsGoodbye(const std::string& payload) {
  return std::string_view(payload).substr(0, payload.find('\0')) == std::string_view("\x03?", 2);
}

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
    if (Ends(status)) return true;  // the connection ends there, as when the page leaves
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
      if (Ends(status)) {
        FUZZ_CHECK(reader.PendingBytes() == pending);
        out.end = status;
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

// A frame as the service would send it, then masked as a browser sends it, read back.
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

  FrameReader reader(limit);
  reader.Feed(masked.data(), masked.size());
  Frame frame;
  FUZZ_CHECK(reader.DecodeFrame(frame) == FrameReader::Status::Ready);
  FUZZ_CHECK(frame.opcode == event.opcode && frame.final && frame.payload == event.payload);
  FUZZ_CHECK(reader.PendingBytes() == 0);
}

// Whether `text` is UTF-8, or (when `more` is to come) the start of some UTF-8 text.
bool IsUtf8(std::string_view text, bool more) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || c == 0xC0 || c == 0xC1 || c > 0xF4) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if (i + k >= text.size()) return more;
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      // No overlong forms, no surrogates, nothing beyond U+10FFFF.
      if (k == 1 && ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) ||
                     (c == 0xF4 && d > 0x8F))) {
        return false;
      }
    }
    i += n;
  }
  return true;
}

// The data frames through the assembler, next to a plain account of the message under way: a
// message is its first frame's payload and those of its continuation frames, in order. The
// assembler may end the connection (a result beyond Complete, Partial and TooLarge) only where a
// page broke a rule: a new message inside another, a continuation with none under way, or a text
// that is no UTF-8.
void CheckAssembled(const std::vector<Event>& frames, std::size_t limit) {
  MessageAssembler assembler(limit);
  bool under_way = false;
  std::uint8_t message_opcode = kText;
  std::string expected;
  for (const Event& event : frames) {
    if (event.opcode >= 0x8) continue;  // control frames never reach the assembler
    Frame frame{event.opcode, event.final, event.payload};
    std::string message;
    const auto result = assembler.Add(frame, message);
    const bool continuation = event.opcode == kContinuation;
    const bool ends = result != MessageAssembler::Result::Complete && result != MessageAssembler::Result::Partial &&
                      result != MessageAssembler::Result::TooLarge;
    if (under_way && !continuation) {
      FUZZ_CHECK(ends);
      return;  // the connection ends here
    }
    if (ends) {
      const std::uint8_t opcode = under_way ? message_opcode : event.opcode;
      const std::string so_far = (under_way ? expected : std::string()) + event.payload;
      FUZZ_CHECK((!under_way && continuation) || (opcode == kText && !IsUtf8(so_far, !event.final)));
      return;
    }
    if (!under_way) message_opcode = event.opcode;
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
  FUZZ_CHECK(whole.end == cut.end);

  const std::uint8_t key[4] = {data[0], data[1], 0x5A, 0xA5};
  for (const Event& event : whole.frames) CheckReencoded(event, limit, key);
  CheckAssembled(whole.frames, limit);
  return 0;
}
