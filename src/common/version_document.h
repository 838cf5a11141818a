#pragma once
// What the service tells pages about itself at GET /version.json, so a page can ask its user to
// install or update the service.
#include <string>

namespace vantrel {

// The version of the protocol pages speak (docs/protocol.md); raised when a page would need to
// know of a change.
inline constexpr int kProtocolVersion = 1;

// {"name":"Vantrel","version":"1.0.0","platform":"windows x86","protocol":1}
std::string VersionDocument();

}  // namespace vantrel
