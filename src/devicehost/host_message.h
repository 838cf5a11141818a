#pragma once
// The one format of the messages between the service and a device host. A host may be of another
// architecture than the service (a 32-bit host for a 32-bit library under a 64-bit service), so
// nothing in it depends on either: fixed-width little-endian integers and length-prefixed bytes.
//
//   message = u32 body length, body                  (at most kMaxBodyBytes)
//   body    = u16 kind, u16 call, field*
//   field   = u8 1, i32                              (an integer)
//           | u8 2, u32 length, length bytes         (a text or other bytes)
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantrel::devicehost {

enum class MessageKind : std::uint16_t {
  Call = 1,   // service -> host: make one call of the library
  Reply = 2,  // host -> service: the call's outcome
  Event = 3,  // host -> service: the library called back (a pad event)
};

// Far above any real message (the longest carries nine card fields of 128 bytes): a length beyond
// it means the stream is broken.
inline constexpr std::uint32_t kMaxBodyBytes = 64 * 1024;
inline constexpr std::size_t kLengthBytes = 4;

using Field = std::variant<std::int32_t, std::string>;

struct Message {
  MessageKind kind = MessageKind::Call;
  std::uint16_t call = 0;
  std::vector<Field> fields;

  // The field at `index` when it is an integer / bytes; nothing otherwise.
  std::optional<std::int32_t> IntAt(std::size_t index) const;
  std::optional<std::string> BytesAt(std::size_t index) const;
};

// The whole message, length first.
std::string EncodeMessage(const Message& message);

// The body's length from the four bytes that lead a message; nothing when it is beyond the limit.
std::optional<std::uint32_t> BodyLength(const unsigned char (&length)[kLengthBytes]);

// The message in a body; nothing when the body breaks the format (an unknown kind or field type,
// a field cut short).
std::optional<Message> DecodeBody(std::string_view body);

}  // namespace vantrel::devicehost
