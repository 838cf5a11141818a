#pragma once
// How far the goodbye of a "/sign" page reaches. Any web site can open the kit's own pages, which
// are pages of this computer and always let in; so a "/sign" page of the kit's origin ends the
// counter's session only when it is the pad sample the service opened on the pad's screen.
#include <optional>
#include <string>
#include <string_view>

#include "transport/page_hooks.h"

namespace vantrel {

// For a page admitted on "/sign" with `target` (path and query) and the origin it was admitted
// with: pages of other origins and programs end the session with their goodbye, as always; a page
// of the kit's origin does when it brings the mark of the sample the service opened, closes its
// own connection only without a mark, and is refused (logged) with a mark the service never gave.
std::optional<transport::GoodbyeReach> SignPageGoodbye(std::string_view target, const std::string& origin);

}  // namespace vantrel
