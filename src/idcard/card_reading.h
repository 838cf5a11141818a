#pragma once
// Connecting to the reader and reading one card through a bound reader library. The message goes
// to a sink, so the same steps serve the "/pc" client and the tests.
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "idcard/reader_api.h"

namespace vantrel::idcard {

enum class ReadResult {
  NoCard,    // nothing was read: try again
  Finished,  // the attempt is over, whether or not a message was sent
};

// Receives the card message, already in UTF-8.
using CardMessageSink = std::function<void(std::string_view utf8_message)>;

// What the library's calls of one read attempt gave: the part of an attempt that runs where the
// library is loaded (the card reader's device host).
struct AttemptReading {
  static constexpr std::size_t kFieldCount = 9;  // name, sex, birth date, ..., nation: the record's order
  int code = 0;               // CardRead's
  bool photo_asked = false;   // CardPhoto was called (zp.jpg may be there)
  bool photo_ready = false;   // ... and said the photo was written
  std::array<std::string, kFieldCount> fields;  // read when a card was read
};

// 0 when the reader is connected, -1 when it is not (or there is no library).
int OpenCardReader(const ReaderApi* api);

// One read attempt. When a card and its photo were read, the card message goes to `send` and the
// reader is closed. A message too big for memory is logged as "new failed" (tag "error: ") like a
// photo that cannot be read: nothing is sent and the reader stays open. Once the library has been
// asked for the photo, zp.jpg is removed before the attempt returns, whatever its outcome.
ReadResult ReadIdCard(const ReaderApi& api, const CardMessageSink& send);

// The library's calls of one attempt.
AttemptReading RunCardAttempt(const ReaderApi& api);

// The rest of an attempt from what its calls gave: the record, the photo, the message; the reader
// is closed through `close_reader` after a message was sent.
ReadResult FinishCardAttempt(const AttemptReading& reading, const CardMessageSink& send,
                             const std::function<void()>& close_reader);

}  // namespace vantrel::idcard
