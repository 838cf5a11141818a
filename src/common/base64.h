#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

// Base64 with the standard alphabet and no line breaks.
// Padded: filled with "=" to a multiple of four (the handshake's accept value).
std::string Base64Padded(std::string_view bytes);

// Unpadded, for every image sent to a page: a final single byte gives two characters, a final
// pair three, and no "=" is appended.
std::string Base64Unpadded(std::string_view bytes);

// Appends the unpadded form of `length` bytes to `out`, so a message can be built in one buffer.
void AppendBase64Unpadded(std::string& out, const unsigned char* data, std::size_t length);

}  // namespace vantrel
