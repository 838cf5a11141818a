#include "transport/frame.h"

namespace vantrel::transport {

std::string FrameHeader(Opcode opcode, std::uint64_t length) {
  std::string header;
  header += static_cast<char>(0x80 | opcode);
  if (length <= 125) {
    header += static_cast<char>(length);
  } else if (length <= 0xFFFF) {
    header += static_cast<char>(126);
    header += static_cast<char>(length >> 8);
    header += static_cast<char>(length & 0xFF);
  } else {
    header += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>((length >> shift) & 0xFF);
  }
  return header;
}

FrameReader::Status FrameReader::DecodeFrame(Frame& frame) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(pending_.data());
  const std::size_t available = pending_.size();
  if (available < 2) return Status::NeedMore;
  const bool masked = (bytes[1] & 0x80) != 0;
  std::uint64_t length = bytes[1] & 0x7F;
  std::size_t header = 2;
  if (length == 126) {
    if (available < 4) return Status::NeedMore;
    length = (std::uint64_t(bytes[2]) << 8) | bytes[3];
    header = 4;
  } else if (length == 127) {
    if (available < 10) return Status::NeedMore;
    length = 0;
    for (int i = 2; i < 10; ++i) length = (length << 8) | bytes[i];
    header = 10;
  }
  if (length > max_payload_) return Status::TooLarge;
  const std::size_t key_at = header;
  if (masked) header += 4;
  if (available < header + length) return Status::NeedMore;

  frame.opcode = bytes[0] & 0x0F;
  frame.final = (bytes[0] & 0x80) != 0;
  frame.payload.assign(pending_, header, static_cast<std::size_t>(length));
  if (masked) {
    for (std::size_t i = 0; i < frame.payload.size(); ++i) frame.payload[i] ^= static_cast<char>(bytes[key_at + i % 4]);
  }
  pending_.erase(0, header + static_cast<std::size_t>(length));
  return Status::Ready;
}

bool StartsWithCloseFrame(std::string_view bytes) {
  return !bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 0x0F) == kClose;
}

bool FrameReader::CloseWaiting() const { return StartsWithCloseFrame(pending_); }

}  // namespace vantrel::transport
