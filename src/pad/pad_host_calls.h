#pragma once
// The pad's side inside its device host: each call from the service made through the binding, and
// the library's events sent back.
#include <cstdint>
#include <functional>
#include <string>

#include "devicehost/host_message.h"

namespace vantrel::pad {

// Where the library lies and where its events go (the channel to the service).
void PrepareHostedPad(std::string library_path, std::function<void(std::int32_t code)> send_event);

// Makes one call; the reply as pad_calls.h gives it. A call this host does not know is skipped.
devicehost::Message ServePadCall(const devicehost::Message& call);

// The library function a call makes, for a crash report; a literal.
const char* PadCallName(std::uint16_t call);

}  // namespace vantrel::pad
