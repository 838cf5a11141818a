/*
 * Turns a list of fields into one line of text and back. Escaping keeps spaces and newlines out of
 * the encoded fields, so splitting can search for plain spaces and decode each piece afterwards.
 */
#include "desktop/shared/desktop_line.h"

namespace vantrel::desktop {
namespace {

// Takes an unsigned char so that UTF-8 bytes from 0x80 up do not compare as negative and get
// escaped.
bool Escaped(unsigned char c) { return c <= 0x20 || c == 0x7F || c == '%'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EncodeLineField(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (Escaped(c)) {
      out += '%';
      // High digit first: a space, 0x20, becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string DecodeLineField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // Both digits must lie inside the field: "%4" stays as it is, "%41" becomes "A".
    if (field[i] == '%' && i + 2 < field.size()) {
      const int high = HexValue(field[i + 1]);
      const int low = HexValue(field[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += field[i];  // a stray '%' stays as it is
  }
  return out;
}

std::vector<std::string> SplitLine(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    // "a  b" gives an empty piece between its two spaces, which is dropped here.
    if (end > start) fields.push_back(DecodeLineField(line.substr(start, end - start)));
    start = end + 1;
  }
  return fields;
}

std::string JoinLine(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += ' ';
    line += EncodeLineField(field);
  }
  line += '\n';
  return line;
}

}  // namespace vantrel::desktop
