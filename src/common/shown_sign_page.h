#pragma once
// The pad sample of the web kit (/sign.html) as the service opens it on the pad's screen. Any web
// site can open the kit's pages in a window of its own, so the sample connects by itself only when
// its address carries the mark the service gives the address it opens, and only a "/sign"
// connection that brings that mark along is taken as the page on the pad's screen. The mark holds
// a secret made afresh at every start, which no other page can read or guess.
#include <string>
#include <string_view>

namespace vantrel {

// The query parameter of the mark, in the sample's address and in its "/sign" request.
inline constexpr std::string_view kShownMarkName = "shown";

// `url` with the mark when it is the kit's pad sample on this service (http on 127.0.0.1 or
// localhost, port 12001, path /sign.html), a mark it held already replaced; other addresses as
// they are.
std::string MarkIfKitSignPage(std::string_view url);

enum class SignPageMark {
  None,    // the request names no mark
  Shown,   // the mark of the sample the service opened
  Forged,  // a mark the service never gave
};
// The mark a "/sign" request target (path and query) brings along.
SignPageMark MarkOfSignRequest(std::string_view target);

// Whether an origin, as serialised, is the web kit's own: http://127.0.0.1:12001 or
// http://localhost:12001.
bool IsKitOrigin(std::string_view origin);

}  // namespace vantrel
