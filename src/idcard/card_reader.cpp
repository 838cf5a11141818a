// The service's side of the card reader: the library is loaded and called in its own device host;
// the record, the photo and the message are made here. A call the host could not finish (deadline
// passed, host died) ends the command as a failed read.
#include "idcard/card_reader.h"

#include <utility>

#include "common/messages.h"
#include "common/outbound.h"
#include "devicehost/device_host.h"
#include "idcard/card_calls.h"
#include "idcard/card_photo.h"

namespace vantrel::idcard {
namespace {

using devicehost::CallClass;

devicehost::DeviceHost& Host() {
  // Never destroyed: its reading thread may still run while the process ends.
  static auto* host = new devicehost::DeviceHost({"card", "termb"}, nullptr);
  return *host;
}

std::optional<devicehost::Message> Call(CardCall call, const char* name, CallClass call_class) {
  return Host().Call(static_cast<std::uint16_t>(call), name, call_class, {});
}

// The reading of one attempt from the host's reply; nothing when the reply breaks its layout.
std::optional<AttemptReading> ReadingOf(const devicehost::Message& reply) {
  AttemptReading reading;
  const auto code = reply.IntAt(0), asked = reply.IntAt(1), ready = reply.IntAt(2);
  if (!code || !asked || !ready) return std::nullopt;
  reading.code = *code;
  reading.photo_asked = *asked != 0;
  reading.photo_ready = *ready != 0;
  for (std::size_t i = 0; i < AttemptReading::kFieldCount; ++i) {
    // A field is at most the library's 127 bytes, as a field buffer holds.
    reading.fields[i] = reply.BytesAt(3 + i).value_or(std::string()).substr(0, 127);
  }
  return reading;
}

}  // namespace

int OpenCardReader() {
  const std::optional<devicehost::Message> reply = Call(CardCall::Open, "ReaderOpen", CallClass::Short);
  return reply && reply->IntAt(0).value_or(-1) == 0 ? 0 : -1;
}

ReadResult ReadIdCard() {
  const std::optional<devicehost::Message> reply = Call(CardCall::ReadAttempt, "CardRead", CallClass::CardAttempt);
  const std::optional<AttemptReading> reading = reply ? ReadingOf(*reply) : std::nullopt;
  if (!reading) {
    // The host may have been ended after it asked for the photo: the holder's photo does not stay.
    RemoveCardPhoto();
    SendError(kErrorReadCard);
    return ReadResult::Finished;
  }
  return FinishCardAttempt(*reading, &vantrel::SendToPc,
                           [] { Call(CardCall::Close, "ReaderClose", CallClass::Short); });
}

}  // namespace vantrel::idcard
