#pragma once
// The card reader of this computer: the reader library beside the executable, and card messages to
// the "/pc" client. Every call runs on the thread of the client's card command.
#include "idcard/card_reading.h"

namespace vantrel::idcard {

// Connects to the reader; 0 when connected, -1 when not (also when the library is missing or lacks
// an operation). The library is loaded on first use and kept; while missing it is looked for anew.
int OpenCardReader();

// One read attempt; a card read with its photo is sent to the "/pc" client.
ReadResult ReadIdCard();

}  // namespace vantrel::idcard
