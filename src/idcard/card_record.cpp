#include "idcard/card_record.h"

#include <cstdio>

#include "common/base64.h"
#include "platform/codepage.h"

namespace vantrel::idcard {
namespace {

bool NeedsEscape(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// Escapes UTF-8 text, where every byte below 0x80 is a character of its own.
std::string EscapeUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 8);
  for (const char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", c);
          out += code;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

}  // namespace

std::string JsonFieldText(std::string_view ansi_text) {
  bool plain = true;
  for (const char ch : ansi_text) plain = plain && !NeedsEscape(static_cast<unsigned char>(ch));
  if (plain) return std::string(ansi_text);
  // In double-byte code pages such as 936 a backslash byte can be the second half of a character,
  // so the text is escaped where characters are plain to see, in UTF-8, and then taken back.
  return platform::Utf8ToAnsi(EscapeUtf8(platform::AnsiToUtf8(ansi_text)));
}

void CardRecord::AddField(std::string_view key, std::string_view ansi_value) {
  text_ += text_.empty() ? "{\"" : ",\"";
  text_.append(key).append("\":\"").append(JsonFieldText(ansi_value)).append("\"");
}

std::string CardRecord::ClosedWithPhoto(std::string_view photo_bytes) && {
  text_.append(",\"photo\":\"");
  AppendBase64Unpadded(text_, reinterpret_cast<const unsigned char*>(photo_bytes.data()), photo_bytes.size());
  text_.append("\"}");
  return std::move(text_);
}

}  // namespace vantrel::idcard
