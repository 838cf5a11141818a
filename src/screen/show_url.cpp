#include "screen/show_url.h"

#include "common/shown_sign_page.h"
#include "desktop/ui.h"

namespace vantrel::screen {

int ShowUrl(const std::string& url) {
  // The kit's pad sample connects by itself only with the mark the service gives it here.
  const std::string shown = MarkIfKitSignPage(url.c_str());  // up to a NUL inside, as the view reads it
  UrlRequest request;
  request.length = static_cast<std::uint32_t>(shown.size());
  request.text = shown.c_str();
  desktop::SendToExternWindow(desktop::kMsgOpenUrl, 0, reinterpret_cast<std::intptr_t>(&request));
  return 0;
}

}  // namespace vantrel::screen
