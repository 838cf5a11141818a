/*
 * Writes outside text byte by byte in printable form and stops as soon as that form grows too
 * long, so a huge input costs no more than a short one.
 */
#include "common/log_text.h"

#include <cstdio>

namespace vantrel {

std::string Printable(std::string_view text) {
  constexpr std::size_t kKept = 200;
  constexpr std::size_t kLongestWhole = 240;
  std::string out;
  std::size_t cut = 0;  // the length of `out` after the last character that fits the cut text
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
    // An escape is never split: with 199 characters written, a following \xHH makes 203, so the
    // cut stays at 199.
    if (out.size() <= kKept) cut = out.size();
    if (out.size() > kLongestWhole) {
      out.resize(cut);
      return out + " ... (" + std::to_string(text.size()) + " bytes)";
    }
  }
  return out;
}

std::string Quoted(std::string_view text) {
  std::string out(1, '"');
  out += Printable(text);
  out += '"';
  return out;
}

}  // namespace vantrel
