#include "common/log_text.h"

#include <cstdio>

namespace vantrel {

std::string Printable(std::string_view text) {
  constexpr std::size_t kLongest = 200;
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < kLongest; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  if (text.size() > kLongest) out += "...";
  return out;
}

std::string Quoted(std::string_view text) {
  std::string out(1, '"');
  out += Printable(text);
  out += '"';
  return out;
}

}  // namespace vantrel
