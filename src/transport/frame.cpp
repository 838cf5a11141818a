#include "transport/frame.h"

#include <algorithm>

#include "platform/utf8.h"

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

bool MaySendCloseCode(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

std::uint16_t CloseAnswer(std::string_view payload) {
  if (payload.empty()) return kCloseNormal;
  if (payload.size() == 1) return kCloseProtocolError;
  const auto code = static_cast<std::uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                               static_cast<unsigned char>(payload[1]));
  if (!MaySendCloseCode(code)) return kCloseProtocolError;
  if (!platform::IsValidUtf8(payload.substr(2))) return kCloseInvalidText;
  return code;
}

namespace {

bool IsKnownOpcode(unsigned char opcode) {
  return opcode <= kBinary || (opcode >= kClose && opcode <= kPong);
}

}  // namespace

FrameReader::Status FrameReader::ReadHeader(std::size_t at, Header& header) const {
  const auto* bytes = reinterpret_cast<const unsigned char*>(pending_.data()) + at;
  const std::size_t available = pending_.size() - at;
  if (available < 2) return Status::NeedMore;
  const unsigned char opcode = bytes[0] & 0x0F;
  const bool final = (bytes[0] & 0x80) != 0;
  const bool masked = (bytes[1] & 0x80) != 0;
  std::uint64_t length = bytes[1] & 0x7F;
  // No extension is ever agreed, so the reserved bits stay clear; a page always masks its frames.
  if ((bytes[0] & 0x70) != 0 || !IsKnownOpcode(opcode) || !masked) return Status::Broken;
  // Control frames are whole and short: at most 125 bytes, so never an extended length.
  if (opcode >= kClose && (!final || length > 125)) return Status::Broken;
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
  header.opcode = opcode;
  header.final = final;
  header.key_at = masked ? at + size : 0;
  header.payload_at = at + size + (masked ? 4 : 0);
  header.length = static_cast<std::size_t>(length);
  return available < header.payload_at - at + header.length ? Status::NeedMore : Status::Ready;
}

void FrameReader::Feed(const char* data, std::size_t length) {
  // Taken bytes are dropped once they are the larger part, so a stream of small frames costs
  // linear time.
  if (start_ > 0 && start_ >= pending_.size() / 2) {
    pending_.erase(0, start_);
    scanned_ = scanned_ > start_ ? scanned_ - start_ : 0;
    start_ = 0;
  }
  pending_.append(data, length);
}

void FrameReader::Unmask(const Header& header, std::string& payload, std::size_t limit) const {
  payload.assign(pending_, header.payload_at, std::min(header.length, limit));
  if (header.key_at == 0) return;
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] ^= pending_[header.key_at + i % 4];
}

FrameReader::Status FrameReader::DecodeFrame(Frame& frame) {
  Header header;
  const Status status = ReadHeader(start_, header);
  if (status != Status::Ready) return status;
  frame.opcode = header.opcode;
  frame.final = header.final;
  Unmask(header, frame.payload);
  start_ = header.payload_at + header.length;
  return Status::Ready;
}

bool FrameReader::LeavingQueued(bool (*is_goodbye)(const std::string& payload)) const {
  // A goodbye text is two characters before any zero byte: at most 1 + 4 bytes of UTF-8, so the
  // first few bytes of a message tell.
  constexpr std::size_t kGoodbyePrefix = 8;
  std::size_t at = std::max(scanned_, start_);
  Header header;
  std::string payload;
  while (at < pending_.size()) {
    // A close frame is known from its first byte; the rest of it may still be on its way.
    if ((static_cast<unsigned char>(pending_[at]) & 0x0F) == kClose) return true;
    const Status status = ReadHeader(at, header);
    // A frame beyond the limit, or against the rules, will end the connection as soon as it is its turn.
    if (status == Status::TooLarge || status == Status::Broken) return true;
    if (status == Status::NeedMore) return false;
    if (header.opcode != kContinuation && header.opcode < 0x8 && header.final) {
      Unmask(header, payload, kGoodbyePrefix);
      const bool short_text = header.length <= kGoodbyePrefix || payload.find('\0') != std::string::npos;
      if (short_text && is_goodbye(payload)) return true;
    }
    at = header.payload_at + header.length;
    scanned_ = at;
  }
  return false;
}

}  // namespace vantrel::transport
