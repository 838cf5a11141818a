/*
 * Turns messages into bytes and back. EncodeMessage builds the body first and then puts its length
 * in front, as the length is known only once every field is written. On the receiving side
 * BodyLength judges the four leading bytes before a body is fetched, and DecodeBody then takes the
 * body apart through a BodyReader. A body is decoded whole or not at all: one bad field discards
 * the fields before it.
 */
#include "devicehost/host_message.h"

namespace vantrel::devicehost {
namespace {

constexpr unsigned char kIntField = 1;
constexpr unsigned char kBytesField = 2;

// Low byte first: 0x0102 goes out as 02 01.
void PutU16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>(value >> 8));
}

void PutU32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// Reads the body from front to back; every read checks what is left first.
class BodyReader {
 public:
  explicit BodyReader(std::string_view body) : rest_(body) {}
  bool AtEnd() const { return rest_.empty(); }

  // `bytes` must be at most 4, or the shift would reach the width of the 32-bit value. A read that
  // fails consumes nothing.
  std::optional<std::uint32_t> Unsigned(std::size_t bytes) {
    if (rest_.size() < bytes) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= std::uint32_t{static_cast<unsigned char>(rest_[i])} << (8 * i);
    rest_.remove_prefix(bytes);
    return value;
  }

  std::optional<std::string> Bytes(std::uint32_t length) {
    // Compared before the copy, so a length larger than the rest of the body allocates nothing.
    if (rest_.size() < length) return std::nullopt;
    std::string bytes(rest_.substr(0, length));
    rest_.remove_prefix(length);
    return bytes;
  }

 private:
  // Only a view: the body must outlive the reader.
  std::string_view rest_;
};

}  // namespace

std::optional<std::int32_t> Message::IntAt(std::size_t index) const {
  if (index >= fields.size() || !std::holds_alternative<std::int32_t>(fields[index])) return std::nullopt;
  return std::get<std::int32_t>(fields[index]);
}

std::optional<std::string> Message::BytesAt(std::size_t index) const {
  if (index >= fields.size() || !std::holds_alternative<std::string>(fields[index])) return std::nullopt;
  return std::get<std::string>(fields[index]);
}

// A call numbered 2 without fields becomes 04 00 00 00, then 01 00 (kind) and 02 00 (call).
std::string EncodeMessage(const Message& message) {
  std::string body;
  PutU16(body, static_cast<std::uint16_t>(message.kind));
  PutU16(body, message.call);
  for (const Field& field : message.fields) {
    if (const auto* number = std::get_if<std::int32_t>(&field)) {
      body.push_back(static_cast<char>(kIntField));
      PutU32(body, static_cast<std::uint32_t>(*number));
    } else {
      const std::string& bytes = std::get<std::string>(field);
      body.push_back(static_cast<char>(kBytesField));
      PutU32(body, static_cast<std::uint32_t>(bytes.size()));
      body += bytes;
    }
  }
  std::string out;
  out.reserve(kLengthBytes + body.size());
  PutU32(out, static_cast<std::uint32_t>(body.size()));
  out += body;
  return out;
}

std::optional<std::uint32_t> BodyLength(const unsigned char (&length)[kLengthBytes]) {
  const std::uint32_t value = std::uint32_t{length[0]} | std::uint32_t{length[1]} << 8 |
                              std::uint32_t{length[2]} << 16 | std::uint32_t{length[3]} << 24;
  if (value > kMaxBodyBytes) return std::nullopt;
  return value;
}

std::optional<Message> DecodeBody(std::string_view body) {
  BodyReader reader(body);
  const auto kind = reader.Unsigned(2);
  const auto call = reader.Unsigned(2);
  if (!kind || !call) return std::nullopt;
  // The range test relies on the kinds being consecutive, from Call to Event.
  if (*kind < static_cast<std::uint32_t>(MessageKind::Call) || *kind > static_cast<std::uint32_t>(MessageKind::Event)) {
    return std::nullopt;
  }
  Message message{static_cast<MessageKind>(*kind), static_cast<std::uint16_t>(*call), {}};
  while (!reader.AtEnd()) {
    const auto type = reader.Unsigned(1);
    if (type == kIntField) {
      const auto value = reader.Unsigned(4);
      if (!value) return std::nullopt;
      // The cast restores the sign: -1 travels as ff ff ff ff.
      message.fields.emplace_back(static_cast<std::int32_t>(*value));
    } else if (type == kBytesField) {
      const auto length = reader.Unsigned(4);
      if (!length) return std::nullopt;
      auto bytes = reader.Bytes(*length);
      if (!bytes) return std::nullopt;
      message.fields.emplace_back(std::move(*bytes));
    } else {
      return std::nullopt;
    }
  }
  return message;
}

}  // namespace vantrel::devicehost
