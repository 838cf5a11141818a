// Cutting received texts into command and argument, and the "@" lists of the pad commands.
#include <gtest/gtest.h>

#include <string>

#include "pad/lists.h"
#include "protocol/split_message.h"

namespace vantrel::protocol {
namespace {

using namespace pad;  // the "@" lists are the pad's settings

TEST(CutCommand, CutsTextsAsPagesRelyOn) {
  struct Case {
    const char* text;
    const char* command;
    const char* argument;
  } cases[] = {
      // The usual shape; ":" inside the argument does not matter.
      {R"({"type":"PiboExtendUrl","data":"http://pad/x?a=1"})", "PiboExtendUrl", "http://pad/x?a=1"},
      // One member: its value is the command.
      {R"({"a":"PiboCloseUrl"})", "PiboCloseUrl", ""},
      // Member names play no part.
      {R"({"data":"PiboCloseSign","type":"x"})", "PiboCloseSign", "x"},
      // A third member ends up inside the argument, quotes and name included.
      {R"({"a":"C","b":"v1","c":"v2"})", "C", R"(v1","c":"v2)"},
      // Two objects: the second decides.
      {R"({"a":"C1","b":"A1"}{"a":"C2","b":"A2"})", "C2", "A2"},
      // A later object that stops early keeps the earlier argument.
      {R"({"a":"C1","b":"A1"}{"a":"C2"})", "C2", "A1"},
      // No ":" at all, or nothing.
      {"hello", "", ""},
      {"", "", ""},
      // A ":" as the last character, or just one character after it: an empty argument.
      {R"({"a":"C","b":)", "C", ""},
      {R"({"a":"C","b":x)", "C", ""},
      // An argument is cut at its first "}" and loses the character in front of it.
      {R"({"a":"C","b":"xy}z"})", "C", "x"},
      // Values that are not strings lose their first and last characters; a single one is "}".
      {R"({"a":"C","b":12345})", "C", "234"},
      {R"({"a":"C","b":1})", "C", "}"},
      // White space shifts the cut, so the name keeps a quote.
      {R"({"a": "C","b":"A"})", R"("C)", "A"},
      // Escapes are not decoded.
      {R"({"a":"C","b":"a\"b"})", "C", R"(a\"b)"},
      // A comma right after the ":" leaves the rest of the text as the command.
      {R"({"a":,"b":"A"})", R"("b":"A"})", "A"},
  };
  for (const Case& c : cases) {
    const CommandText cut = CutCommand(c.text);
    EXPECT_EQ(cut.command, c.command) << c.text;
    EXPECT_EQ(cut.argument, c.argument) << c.text;
  }
}

TEST(ButtonList, FillsEntriesFromTheStartAndCountsThem) {
  ButtonTable table;
  ReadButtonList("1@2@3@4@7@5@6@7@8@9@", table);
  ASSERT_EQ(table.count, 2);
  EXPECT_EQ(table.entries[0].event_code, 7);
  EXPECT_EQ(table.entries[0].position[3], 4);
  EXPECT_EQ(table.entries[1].event_code, 9);

  ButtonTable empty;
  ReadButtonList("", empty);
  EXPECT_EQ(empty.count, 0);
}

TEST(ButtonList, UnfinishedGroupsAndOverlongListsStayInBounds) {
  ButtonTable table;
  ReadButtonList("1@2@3@", table);  // completed with empty fields
  ASSERT_EQ(table.count, 1);
  EXPECT_EQ(table.entries[0].event_code, 0);

  ReadButtonList("1@2@3@4@12", table);  // a last field without "@" is still read
  ASSERT_EQ(table.count, 1);
  EXPECT_EQ(table.entries[0].event_code, 12);

  std::string many;
  for (int i = 1; i <= 40; ++i) many += "0@0@0@0@" + std::to_string(100 + i) + "@";
  ReadButtonList(many, table);
  EXPECT_EQ(table.count, ButtonTable::kCapacity);
  EXPECT_EQ(table.entries[31].event_code, 132);
}

TEST(StartList, ShortListsFlagsAndTheLastGroup) {
  StartNumbers n;
  n.s3 = 99;
  ReadStartList("1@2@", StartKind::Signing, n);
  EXPECT_EQ(n.s1, 1);
  EXPECT_EQ(n.s2, 2);
  EXPECT_EQ(n.s3, 0);
  EXPECT_EQ(n.s4, 0);
  EXPECT_EQ(n.sign_s5, 0);
  EXPECT_FALSE(n.finger_confirm);

  ReadStartList("1@1@1@1@1@0@ 7@8@9@10@11@1@", StartKind::Signing, n);
  EXPECT_EQ(n.s1, 7);
  EXPECT_EQ(n.sign_s5, 11);
  EXPECT_TRUE(n.finger_confirm);

  struct Flag {
    const char* field;
    bool value;
  } flags[] = {{"1", true}, {"01", true}, {"+1", true}, {"1x", true}, {"2", false}, {"true", false}, {"", false}};
  for (const Flag& f : flags) {
    StartNumbers m;
    ReadStartList(std::string("0@0@0@0@0@") + f.field + "@", StartKind::Signing, m);
    EXPECT_EQ(m.finger_confirm, f.value) << f.field;
  }
}

TEST(StartList, EachKindKeepsItsOwnFifthNumber) {
  StartNumbers n;
  ReadStartList("1@2@3@4@5@1@", StartKind::Signing, n);
  ReadStartList("", StartKind::Fingerprint, n);  // an empty list changes nothing
  EXPECT_EQ(n.s1, 1);
  EXPECT_EQ(n.s4, 4);
  EXPECT_EQ(n.sign_s5, 5);
  EXPECT_EQ(n.finger_s5, 0);
  EXPECT_TRUE(n.finger_confirm);

  ReadStartList("6@7@8@9@10@0@", StartKind::Fingerprint, n);
  EXPECT_EQ(n.s1, 6);
  EXPECT_EQ(n.finger_s5, 10);
  EXPECT_EQ(n.sign_s5, 5);
}

TEST(TitleList, TakesTheTextUnchangedAndSplitsOnBytes) {
  TitleSettings t;
  ReadTitleList("Hello@1@2@3@4@1@", t);
  EXPECT_EQ(t.title, "Hello");
  EXPECT_EQ(t.t1, 1);
  EXPECT_EQ(t.t4, 4);
  EXPECT_TRUE(t.flag);

  // A double-byte character whose second byte is "@" ends the field there.
  ReadTitleList("\x81\x40\xC4\xE3@5@", t);
  EXPECT_EQ(t.title, "\x81");
  EXPECT_EQ(t.t1, 0);  // the rest of the character, read as a number
  EXPECT_EQ(t.t2, 5);
}

}  // namespace
}  // namespace vantrel::protocol
