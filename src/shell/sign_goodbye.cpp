/*
 * Sorts a page by its origin first and by the mark in its target second, so the mark counts only
 * for pages of the kit's origin.
 */
#include "shell/sign_goodbye.h"

#include "common/log.h"
#include "common/log_text.h"
#include "common/shown_sign_page.h"

namespace vantrel {

std::optional<transport::GoodbyeReach> SignPageGoodbye(std::string_view target, const std::string& origin) {
  if (!IsKitOrigin(origin)) return transport::GoodbyeReach::Session;
  switch (MarkOfSignRequest(target)) {
    case SignPageMark::Shown:
      return transport::GoodbyeReach::Session;
    case SignPageMark::None:
      return transport::GoodbyeReach::OwnConnection;
    case SignPageMark::Forged:
      break;
  }
  // Forged arrives here; the other two marks have returned inside the switch.
  WriteLog("page", "refused " + Printable(origin) + " as /sign: it names a pad sample the service did not open");
  return std::nullopt;
}

}  // namespace vantrel
