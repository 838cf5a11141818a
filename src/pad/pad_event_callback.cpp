// The callback as the pad library sees it: the current paths and buttons, the two pages, the log.
#include "pad/pad_events.h"
#include "shell/log.h"
#include "transport/outbound.h"

namespace vantrel::pad {

std::int32_t VANTREL_STDCALL PadEventCallback(std::int32_t code) {
  static const PadEventOutput kToPages{
      [](std::string_view text) { transport::SendToPc(text); },
      [](std::string_view text) { transport::SendToSign(text); },
      [](std::string_view tag, std::string_view text) { WriteLog(tag, text); },
  };
  HandlePadEvent(code, CurrentImagePaths(), protocol::CurrentButtonTable(), kToPages);
  return 0;
}

}  // namespace vantrel::pad
