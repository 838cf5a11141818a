#include "screen/show_url.h"

#include <cstring>

#include "platform/ui.h"

namespace vantrel::screen {

int ShowUrl(const std::string& url) {
  UrlRequest request;
  request.length = static_cast<std::uint32_t>(std::strlen(url.c_str()));  // up to a NUL inside, as the view reads it
  request.text = url.c_str();
  platform::SendToExternWindow(platform::kMsgOpenUrl, 0, reinterpret_cast<std::intptr_t>(&request));
  return 0;
}

}  // namespace vantrel::screen
