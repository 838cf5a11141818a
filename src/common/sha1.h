#pragma once
#include <array>
#include <string_view>

namespace vantrel {

// SHA-1 digest (FIPS 180-1); used only for the WebSocket handshake.
std::array<unsigned char, 20> Sha1(std::string_view bytes);

}  // namespace vantrel
