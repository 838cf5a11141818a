// The card record built from what a card reader library hands back: nine field texts in the ANSI
// code page (GBK here, where a backslash byte can be the second half of a character) and the photo.
//
// Checked: the record, as the page receives it (in UTF-8), is one JSON object with exactly the
// keys in their order, every string well formed (no raw control character, no stray quote, only
// known escapes); each field reads back as its text; the photo reads back as its bytes.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "idcard/card_record.h"
#include "platform/codepage.h"

namespace {

constexpr std::string_view kKeys[] = {"name", "sex", "birthdate", "address", "idnum",
                                      "issue", "effecte", "expired", "nation"};

// A strict reader of the record's JSON: one object of string members, nothing else.
class RecordReader {
 public:
  explicit RecordReader(std::string_view text) : text_(text) {}

  bool Take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool AtEnd() const { return at_ == text_.size(); }

  // A JSON string, decoded to UTF-8; nullopt when it is not well formed.
  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return out;
      if (c < 0x20) return std::nullopt;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      switch (text_[at_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (at_ + 4 > text_.size()) return std::nullopt;
          const std::string hex(text_.substr(at_, 4));
          at_ += 4;
          char* end = nullptr;
          const long code = std::strtol(hex.c_str(), &end, 16);
          // The record escapes only control characters this way.
          if (end != hex.c_str() + 4 || code >= 0x20) return std::nullopt;
          out += static_cast<char>(code);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

std::string DecodeBase64Unpadded(std::string_view text, bool& valid) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  valid = text.size() % 4 != 1;
  for (char c : text) {
    const std::size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) valid = false;
    bits = (bits << 6) | static_cast<std::uint32_t>(value & 63);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The service takes its code page from the locale; GBK is the one whose double-byte characters
  // can hide a backslash or reach past a field's end.
  setenv("LC_ALL", "zh_CN.GBK", 1);
  if (!std::setlocale(LC_CTYPE, "zh_CN.GBK")) {
    std::fprintf(stderr, "card_record_fuzz: no zh_CN.GBK locale (scripts/install-deps.sh test makes it)\n");
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  FuzzedDataProvider input(data, size);
  std::string fields[std::size(kKeys)];
  idcard::CardRecord record;
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    fields[i] = input.ConsumeRandomLengthString(256);
    record.AddField(kKeys[i], fields[i]);
  }
  const std::string photo = input.ConsumeRemainingBytesAsString();
  const std::string text = platform::AnsiToUtf8(std::move(record).ClosedWithPhoto(photo));

  RecordReader reader(text);
  FUZZ_CHECK(reader.Take('{'));
  for (std::size_t i = 0; i < std::size(kKeys); ++i) {
    if (i > 0) FUZZ_CHECK(reader.Take(','));
    FUZZ_CHECK(reader.String() == std::string(kKeys[i]));
    FUZZ_CHECK(reader.Take(':'));
    const auto value = reader.String();
    FUZZ_CHECK(value.has_value());
    FUZZ_CHECK(*value == platform::AnsiToUtf8(fields[i]));
  }
  FUZZ_CHECK(reader.Take(','));
  FUZZ_CHECK(reader.String() == std::string("photo"));
  FUZZ_CHECK(reader.Take(':'));
  const auto base64 = reader.String();
  FUZZ_CHECK(base64.has_value());
  FUZZ_CHECK(reader.Take('}'));
  FUZZ_CHECK(reader.AtEnd());
  bool valid = false;
  FUZZ_CHECK(DecodeBase64Unpadded(*base64, valid) == photo);
  FUZZ_CHECK(valid);
  return 0;
}
