#pragma once
// Opening a page in ExternWindow from a client thread.
#include <cstdint>
#include <string>

namespace vantrel::screen {

// What travels with the open-page message: a zero word, the URL's length in bytes without its
// terminator, and the NUL-terminated URL text. It lives on the sender's stack, which waits until
// the window has handled the message.
struct UrlRequest {
  std::uint32_t reserved = 0;
  std::uint32_t length = 0;
  const char* text = nullptr;
};

// Sends the open-page message to ExternWindow with the whole URL and returns 0 once it has been
// handled. URLs of any length pass whole: nothing is copied into a fixed buffer.
int ShowUrl(const std::string& url);

}  // namespace vantrel::screen
