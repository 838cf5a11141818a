#pragma once
// Connecting to the reader and reading one card through a bound reader library. The message goes
// to a sink, so the same steps serve the "/pc" client and the tests.
#include <functional>
#include <string_view>

#include "idcard/reader_api.h"

namespace vantrel::idcard {

enum class ReadResult {
  NoCard,    // nothing was read: try again
  Finished,  // the attempt is over, whether or not a message was sent
};

// Receives the card message, already in UTF-8.
using CardMessageSink = std::function<void(std::string_view utf8_message)>;

// 0 when the reader is connected, -1 when it is not (or there is no library).
int OpenCardReader(const ReaderApi* api);

// One read attempt. When a card and its photo were read, the card message goes to `send` and the
// reader is closed. A message too big for memory is logged as "new failed" (tag "error: ") like a
// photo that cannot be read: nothing is sent and the reader stays open. Once the library has been
// asked for the photo, zp.jpg is removed before the attempt returns, whatever its outcome.
ReadResult ReadIdCard(const ReaderApi& api, const CardMessageSink& send);

}  // namespace vantrel::idcard
