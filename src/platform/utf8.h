#pragma once
// Strict UTF-8 (RFC 3629): what a WebSocket text message must be, and what the code-page
// conversions pass unchanged under a UTF-8 locale. The one check of it in the service.
#include <string_view>

namespace vantrel::platform {

// Whether `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF,
// no sequence cut short.
bool IsValidUtf8(std::string_view bytes);

}  // namespace vantrel::platform
