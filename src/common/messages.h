#pragma once
// The texts the service sends to pages: one JSON object per text frame, built from literal pieces.
// Payloads are inserted as they stand (Base64 and numbers need no escaping).
#include <string>
#include <string_view>

namespace vantrel {

inline constexpr std::string_view kTestReply = R"({"typeName":"test"})";

inline constexpr std::string_view kErrorExtendedMode =
    R"({"typeName":"Error","message":"Please confirm extended mode is set or not"})";
inline constexpr std::string_view kErrorDeviceConnection = R"({"typeName":"Error","message":"Device connection failed"})";
inline constexpr std::string_view kErrorOpenCamera = R"({"typeName":"Error","message":"Failed to open the camera"})";
inline constexpr std::string_view kErrorSetResolution =
    R"({"typeName":"Error","message":"Failed to set the camera resolution"})";
inline constexpr std::string_view kErrorReadCard = R"({"typeName":"Error","message":"Failed to read the card"})";

inline constexpr std::string_view kCancel = R"({"typeName":"PiboCancel"})";
// The log line of a cancel carries this text, which differs from the one sent.
inline constexpr std::string_view kCancelLogText = R"({"typeName":"PiboCancele"})";
inline constexpr std::string_view kUnSign =
    R"({"typeName":"PiboUnSign","message":"Please confirm your signature is input or not"})";

// Prefixes of the messages whose "message" is a text payload; the payload follows, then "\"}".
inline constexpr std::string_view kResolutionPrefix = R"({"typeName":"PiboResolution","message":")";
inline constexpr std::string_view kSignImagePrefix = R"({"typeName":"PiboSignBase64","message":")";
inline constexpr std::string_view kFingerImagePrefix = R"({"typeName":"PiboFingerBase64","message":")";
inline constexpr std::string_view kSignFImagePrefix = R"({"typeName":"PiboSignFBase64","message":")";
inline constexpr std::string_view kFramePrefix = R"({"typeName":"PiboFrameBase64","message":")";
inline constexpr std::string_view kPhotoPrefix = R"({"typeName":"PiboPhotoBase64","message":")";

// prefix + payload + "\"}"
std::string TextMessage(std::string_view prefix, std::string_view payload);

// {"typeName":"PiboResponse","message":"<code>"}
std::string ButtonResponse(int event_code);

// {"typeName":"PiboIDCardInfo","message":<record>} (the record is a JSON object).
std::string CardInfoMessage(std::string_view record);

// Logs an "Error" text under the fault tag, then sends it, converted to UTF-8, to the "/pc" client.
void SendError(std::string_view ansi_text);

}  // namespace vantrel
