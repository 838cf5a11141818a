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

FrameReader::Status FrameReader::ReadHeader(std::size_t at, Header& header) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(pending_.data()) + at;
  const std::size_t available = pending_.size() - at;
  if (available < 2) return Status::NeedMore;
  const bool masked = (bytes[1] & 0x80) != 0;
  std::uint64_t length = bytes[1] & 0x7F;
  std::size_t size = 2;
  if (length == 126) {
    if (available < 4) return Status::NeedMore;
    length = (std::uint64_t(bytes[2]) << 8) | bytes[3];
    size = 4;
  } else if (length == 127) {
    if (available < 10) return Status::NeedMore;
    length = 0;
    for (int i = 2; i < 10; ++i) length = (length << 8) | bytes[i];
    size = 10;
  }
  if (length > max_payload_) return Status::TooLarge;
  header.opcode = bytes[0] & 0x0F;
  header.final = (bytes[0] & 0x80) != 0;
  header.key_at = masked ? at + size : 0;
  header.payload_at = at + size + (masked ? 4 : 0);
  header.length = static_cast<std::size_t>(length);
  return available < header.payload_at - at + header.length ? Status::NeedMore : Status::Ready;
}

void FrameReader::Unmask(const Header& header, std::string& payload) const {
  payload.assign(pending_, header.payload_at, header.length);
  if (header.key_at == 0) return;
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= pending_[header.key_at + i % 4];
}

FrameReader::Status FrameReader::DecodeFrame(Frame& frame) {
  Header header;
  const Status status = ReadHeader(0, header);
  if (status != Status::Ready) return status;
  frame.opcode = header.opcode;
  frame.final = header.final;
  Unmask(header, frame.payload);
  pending_.erase(0, header.payload_at + header.length);
  return Status::Ready;
}

bool FrameReader::LeavingQueued(bool (*is_goodbye)(const std::string& payload)) const {
  std::size_t at = 0;
  Header header;
  std::string payload;
  while (at < pending_.size()) {
    // A close frame is known from its first byte; the rest of it may still be on its way.
    if ((static_cast<unsigned char>(pending_[at]) & 0x0F) == kClose) return true;
    const Status status = ReadHeader(at, header);
    // A frame beyond the limit will end the connection (1009) as soon as it is its turn.
    if (status == Status::TooLarge) return true;
    if (status == Status::NeedMore) return false;
    if (header.opcode != kContinuation && header.opcode < 0x8 && header.final) {
      Unmask(header, payload);
      if (is_goodbye(payload)) return true;
    }
    at = header.payload_at + header.length;
  }
  return false;
}

}  // namespace vantrel::transport
