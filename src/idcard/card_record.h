#pragma once
// The card record: one JSON object built from the reader's field texts (ANSI code page) and the
// photo, keys in the order name, sex, birthdate, address, idnum, issue, effecte, expired, nation,
// photo.
#include <string>
#include <string_view>

namespace vantrel::idcard {

// A field text made safe inside a JSON string: quotes, backslashes and control characters are
// escaped; any other text is returned byte for byte.
std::string JsonFieldText(std::string_view ansi_text);

class CardRecord {
 public:
  // Appends "key":"value"; the first field opens the object.
  void AddField(std::string_view key, std::string_view ansi_value);
  // Appends "photo" with the Base64 of the photo bytes and closes the object; returns the record.
  std::string ClosedWithPhoto(std::string_view photo_bytes) &&;

 private:
  std::string text_;
};

}  // namespace vantrel::idcard
