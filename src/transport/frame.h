#pragma once
// WebSocket frames (RFC 6455, section 5.2). The service sends unmasked frames, each complete in one
// frame, and reads whatever frames the page sends, however the network splits or joins them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::transport {

enum Opcode : std::uint8_t {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kClose = 0x8,
  kPing = 0x9,
  kPong = 0xA,
};

// The status codes the service closes with (RFC 6455, section 7.4.1); a page's own code, which
// the service answers with, may be any that may be sent.
enum CloseCode : std::uint16_t {
  kCloseNormal = 1000,
  kCloseGoingAway = 1001,
  kCloseProtocolError = 1002,
  kCloseInvalidText = 1007,
  kClosePolicyViolation = 1008,
  kCloseTooBig = 1009,
};

// The header of an unmasked final frame with `length` payload bytes: 2, 4 or 10 bytes.
std::string FrameHeader(Opcode opcode, std::uint64_t length);

struct Frame {
  std::uint8_t opcode = 0;
  bool final = true;
  std::string payload;  // unmasked
};

// Whether a close frame may carry this status code: codes 0-999, 1004-1006, 1015 and the
// unassigned ones are never sent.
bool MaySendCloseCode(std::uint16_t code);

// The status to answer a page's close frame with: its own code when that may be sent; 1000 when
// it gave none; 1002 for a 1-byte payload or a code that may not be sent; 1007 when its reason
// is not UTF-8.
std::uint16_t CloseAnswer(std::string_view payload);

// Collects the bytes of one connection and hands out its frames whole and in order.
class FrameReader {
 public:
  explicit FrameReader(std::size_t max_payload) : max_payload_(max_payload) {}

  void Feed(const char* data, std::size_t length);

  // Broken: a frame no page may send (close 1002): reserved bits or opcodes, no mask, or a
  // control frame that is fragmented or longer than 125 bytes. Told from its first two bytes.
  enum class Status { NeedMore, Ready, TooLarge, Broken };
  // Takes the next whole frame out of the collected bytes when one is there.
  Status DecodeFrame(Frame& frame);

  // Whether the page has said goodbye in the collected bytes, behind any number of other frames: a
  // close frame (whole or begun), a whole message for which `is_goodbye` holds, or a frame beyond
  // the size limit or against the rules (which ends the connection when its turn comes).
  bool LeavingQueued(bool (*is_goodbye)(const std::string& payload)) const;

  std::size_t PendingBytes() const { return pending_.size() - start_; }

 private:
  struct Header {
    unsigned char opcode = 0;
    bool final = false;
    std::size_t key_at = 0;  // 0 when unmasked
    std::size_t payload_at = 0;
    std::size_t length = 0;
  };
  // The header of the frame at `at`; Ready when the whole frame is there.
  Status ReadHeader(std::size_t at, Header& header) const;
  // Unmasks the payload's first `limit` bytes.
  void Unmask(const Header& header, std::string& payload, std::size_t limit = SIZE_MAX) const;

  std::size_t max_payload_;
  std::string pending_;
  std::size_t start_ = 0;    // where the next frame begins; the bytes before it are taken
  // Where LeavingQueued goes on: the frames before it have been looked at and hold no goodbye.
  mutable std::size_t scanned_ = 0;
};

}  // namespace vantrel::transport
