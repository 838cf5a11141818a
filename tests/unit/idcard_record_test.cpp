#include <gtest/gtest.h>

#include <string>

#include "idcard/card_record.h"
#include "platform/codepage.h"

namespace vantrel::idcard {
namespace {

TEST(CardRecordText, EscapesOnlyWhatJsonNeeds) {
  struct Case {
    std::string field;
    std::string json;
  };
  const Case cases[] = {
      {"19880512", "19880512"},
      {"", ""},
      {"a\"b", "a\\\"b"},
      {"C:\\card", "C:\\\\card"},
      {"line\nnext\r\tend", "line\\nnext\\r\\tend"},
      {std::string("\x01x\x1f", 3), "\\u0001x\\u001f"},
      {"/<>'&", "/<>'&"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonFieldText(c.field), c.json) << c.field;
}

TEST(CardRecordText, ChineseTextPassesByteForByte) {
  const std::string address = platform::Utf8ToAnsi("北京市东城区景山前街4号");
  EXPECT_EQ(JsonFieldText(address), address);
}

// In code page 936 "乗" is 0x81 0x5C: its second byte is a backslash that must stay untouched, while
// the real backslash and quote beside it are escaped.
TEST(CardRecordText, BackslashInsideADoubleByteCharacterIsNotEscaped) {
  const std::string field = platform::Utf8ToAnsi("乗\\\"乗");
  EXPECT_EQ(platform::AnsiToUtf8(JsonFieldText(field)), "乗\\\\\\\"乗");
}

TEST(CardRecord, KeysInOrderThenThePhotoClosesTheObject) {
  CardRecord record;
  record.AddField("name", "Li");
  record.AddField("sex", "F");
  EXPECT_EQ(std::move(record).ClosedWithPhoto("ab"), R"({"name":"Li","sex":"F","photo":"YWI"})");
}

}  // namespace
}  // namespace vantrel::idcard
