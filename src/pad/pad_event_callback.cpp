// The callback as the pad library sees it: the current paths and buttons, the two pages, the log.
#include "common/log.h"
#include "common/outbound.h"
#include "pad/pad_events.h"

namespace vantrel::pad {

std::int32_t VANTREL_STDCALL PadEventCallback(std::int32_t code) {
  static const PadEventOutput kToPages{
      [](std::string_view text) { SendToPc(text); },
      [](std::string_view text) { SendToSign(text); },
      [](std::string_view tag, std::string_view text) { WriteLog(tag, text); },
  };
  HandlePadEvent(code, CurrentImagePaths(), CurrentButtonTable(), kToPages);
  return 0;
}

}  // namespace vantrel::pad
