#pragma once
// The card reader's side inside its device host: the library bound by ordinal or name when first
// found complete, and each call from the service made through it.
#include <cstdint>
#include <string>

#include "devicehost/host_message.h"

namespace vantrel::idcard {

// Where the library lies; set once before the first call.
void PrepareHostedReader(std::string library_path);

// Makes one call; the reply as card_calls.h gives it.
devicehost::Message ServeCardCall(const devicehost::Message& call);

// What a call does in the library, for a crash report; a literal.
const char* CardCallName(std::uint16_t call);

}  // namespace vantrel::idcard
