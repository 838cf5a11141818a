/*
 * Builds the quoted form byte by byte, so a multibyte character becomes several escapes.
 */
#include "quoted_text.h"

namespace virtual_common {

std::string Quote(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      // The high half comes first: 0xE7 splits into 14 and 7, written E7.
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out + "\"";
}

}  // namespace virtual_common
