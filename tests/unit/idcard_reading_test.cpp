/*
 * Drives ReadIdCard and OpenCardReader against a scripted reader library and checks the calls
 * made, the message sent and what becomes of the photo file. FakeApi fills a ReaderApi with plain
 * functions, which find their script and their call record through the global fake pointer. A test
 * sets up reader_, calls Attempt and compares reader_.calls and sent_; both grow from one attempt
 * to the next, so loops clear what they compare. The photo travels through a real zp.jpg beside
 * the test program, so two runs from one folder would disturb each other.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "allocation_limit.h"
#include "common/base64.h"
#include "common/paths.h"
#include "idcard/card_reading.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace vantrel::idcard {
namespace {

// A scripted reader library: it records every call and answers as the test sets it up.
struct FakeReader {
  int open_result = 1;
  int read_code = 1;
  int photo_result = 1;
  std::optional<std::string> photo = std::string("\xFF\xD8jpeg");  // written as zp.jpg; none: no file
  std::map<std::string, std::string> fields;
  bool fill_whole_buffer = false;  // writes all 128 bytes without a NUL
  std::vector<std::string> calls;
  bool dirty_buffer = false;  // a buffer came in not zeroed
};

// Points at the fixture's reader_ from SetUp to TearDown and is null outside a test. The library's
// functions take no context argument, so a global is their only way to the script.
FakeReader* fake = nullptr;

int VANTREL_STDCALL FakeOpen() {
  fake->calls.push_back("open");
  return fake->open_result;
}
int VANTREL_STDCALL FakeModuleId(char* buffer) {
  fake->calls.push_back("moduleid");
  for (int i = 0; i < 64; ++i) fake->dirty_buffer |= buffer[i] != 0;
  // Writes 63 of the 64 bytes and relies on the last one being zero already to end the text, which
  // is why the buffer must come in zeroed.
  std::memset(buffer, 'M', 63);
  return 1;
}
int VANTREL_STDCALL FakePrepare() {
  fake->calls.push_back("prepare");
  return 1;
}
int VANTREL_STDCALL FakeRead(int) {
  fake->calls.push_back("read");
  return fake->read_code;
}
int VANTREL_STDCALL FakePhoto() {
  fake->calls.push_back("photo");
  const std::string path = BesideExecutable("zp.jpg");
  // Removed first so that a photo of an earlier attempt cannot pass for this one's when the script
  // has none to write.
  platform::RemoveFile(path);
  if (fake->photo) std::ofstream(path, std::ios::binary) << *fake->photo;
  return fake->photo_result;
}
int VANTREL_STDCALL FakeClose() {
  fake->calls.push_back("close");
  return 1;
}

// The position is the FakeField index used in FakeApi, and the order is also the one in which the
// fields are fetched and written to the message. Moving an entry changes which function answers
// for which key.
constexpr const char* kKeys[] = {"name", "sex", "birthdate", "address", "idnum", "issue", "effecte", "expired", "nation"};

template <int Index>
int VANTREL_STDCALL FakeField(char* buffer, int size) {
  const std::string key = kKeys[Index];
  fake->calls.push_back(key);
  for (int i = 0; i < size; ++i) fake->dirty_buffer |= buffer[i] != 0;
  if (fake->fill_whole_buffer) {
    std::memset(buffer, 'x', static_cast<std::size_t>(size));
    return 1;
  }
  // A field the test did not set answers with its own key, which is why the expected message has
  // pairs such as "issue":"issue".
  const std::string text = fake->fields.count(key) ? fake->fields[key] : key;
  // Copies the closing NUL as well, so a scripted text must be at least one byte shorter than the
  // buffer.
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 1;
}

ReaderApi FakeApi() {
  ReaderApi api;
  api.ReaderOpen = FakeOpen;
  api.ReaderModuleId = FakeModuleId;
  api.CardPrepare = FakePrepare;
  api.CardRead = FakeRead;
  api.CardName = FakeField<0>;
  api.CardSex = FakeField<1>;
  api.CardBirthDate = FakeField<2>;
  api.CardAddress = FakeField<3>;
  api.CardIdNumber = FakeField<4>;
  api.CardIssue = FakeField<5>;
  api.CardValidFrom = FakeField<6>;
  api.CardValidUntil = FakeField<7>;
  api.CardNation = FakeField<8>;
  api.CardPhoto = FakePhoto;
  api.ReaderClose = FakeClose;
  return api;
}

class CardReading : public ::testing::Test {
 protected:
  void SetUp() override { fake = &reader_; }
  void TearDown() override {
    // One test leaves a file of its own here on purpose, so the cleanup cannot be left to the code
    // under test.
    platform::RemoveFile(BesideExecutable("zp.jpg"));
    fake = nullptr;
    EXPECT_FALSE(reader_.dirty_buffer) << "a buffer was handed to the library without being zeroed";
  }

  ReadResult Attempt() {
    return ReadIdCard(api_, [this](std::string_view message) { sent_.emplace_back(message); });
  }

  FakeReader reader_;
  ReaderApi api_ = FakeApi();
  std::vector<std::string> sent_;
};

using Calls = std::vector<std::string>;
const Calls kAllFields = {"name", "sex", "birthdate", "address", "idnum", "issue", "effecte", "expired", "nation"};

Calls Join(Calls head, const Calls& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST_F(CardReading, TheReadCodeDecidesWhatIsFetchedAndWhetherTheCardIsSent) {
  // The name is fetched twice: once before the photo is asked for, then again with the other
  // fields. Only codes 1 and 3 get as far as the second round and the close; code 2 asks for the
  // photo and still ends as NoCard.
  const Calls read_with_photo = Join(Join({"prepare", "read", "name", "photo"}, kAllFields), {"close"});
  struct Case {
    int code;
    ReadResult result;
    Calls calls;
    bool sent;
  };
  const Case cases[] = {
      {1, ReadResult::Finished, read_with_photo, true},
      {3, ReadResult::Finished, read_with_photo, true},
      {2, ReadResult::NoCard, {"prepare", "read", "name", "photo"}, false},
      {0, ReadResult::NoCard, {"prepare", "read", "name"}, false},
      {4, ReadResult::NoCard, {"prepare", "read", "name"}, false},
      {-1, ReadResult::NoCard, {"prepare", "read", "name"}, false},
  };
  for (const auto& c : cases) {
    reader_.calls.clear();
    sent_.clear();
    reader_.read_code = c.code;
    EXPECT_EQ(Attempt(), c.result) << "code " << c.code;
    EXPECT_EQ(reader_.calls, c.calls) << "code " << c.code;
    EXPECT_EQ(sent_.size(), c.sent ? 1u : 0u) << "code " << c.code;
  }
}

TEST_F(CardReading, TheMessageHoldsTheFieldsInOrderAndThePhotoInUtf8) {
  // The library answers in the system's code page, so the texts are converted to it here, while
  // the expected message below holds UTF-8.
  reader_.fields = {{"name", platform::Utf8ToAnsi("王小明")}, {"sex", platform::Utf8ToAnsi("男")},
                    {"address", "Room \"7\"\\B"}};
  // Holds a NUL and bytes that are not text, so reading the file as text or as a C string would
  // show up in the Base64.
  reader_.photo = std::string("\x00\xFF\x10\x80z", 5);
  ASSERT_EQ(Attempt(), ReadResult::Finished);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0],
            R"({"typeName":"PiboIDCardInfo","message":{"name":"王小明","sex":"男","birthdate":"birthdate",)"
            R"("address":"Room \"7\"\\B","idnum":"idnum","issue":"issue","effecte":"effecte","expired":"expired",)"
            R"("nation":"nation","photo":")" + Base64Unpadded(*reader_.photo) + R"("}})");
}

TEST_F(CardReading, ThePhotoFileIsGoneOnceTheAttemptThatAskedForItIsOver) {
  const std::string path = BesideExecutable("zp.jpg");
  struct Case {
    const char* what;
    int code;
    int photo_result;
    std::size_t allocation_limit;  // 0: none
    std::size_t sent;
  };
  const Case cases[] = {
      {"sent", 1, 1, 0, 1},
      {"code 2, tried again", 2, 1, 0, 0},
      {"photo not reported", 1, 0, 0, 0},
      {"too big for its message", 1, 1, 10000, 0},
  };
  for (const Case& c : cases) {
    sent_.clear();
    reader_.read_code = c.code;
    reader_.photo_result = c.photo_result;
    // 9000 bytes fit under the limit of 10000, but their Base64 takes 12000, so the attempt fails
    // only once the message is built.
    reader_.photo = std::string(c.allocation_limit ? 9000 : 100, 'p');
    {
      // Lives in a block of its own so that the limit is lifted before the checks below allocate.
      std::optional<testing::AllocationLimit> limit;
      if (c.allocation_limit) limit.emplace(c.allocation_limit);
      Attempt();
    }
    EXPECT_EQ(sent_.size(), c.sent) << c.what;
    EXPECT_FALSE(platform::PathExists(path)) << c.what;
  }
  // Attempts that found no card never ask for the photo, and leave the folder alone.
  std::ofstream(path, std::ios::binary) << "not ours";
  reader_.read_code = 0;
  EXPECT_EQ(Attempt(), ReadResult::NoCard);
  EXPECT_TRUE(platform::PathExists(path));
}

TEST_F(CardReading, PhotosOfAnySizeAreSentWhole) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{300000}}) {
    sent_.clear();
    reader_.photo = std::string(size, 'p');
    // 7 and 256 have no common factor, so the longest photo runs through all 256 byte values,
    // including NUL and line ends.
    for (std::size_t i = 0; i < size; ++i) (*reader_.photo)[i] = static_cast<char>(i * 7);
    ASSERT_EQ(Attempt(), ReadResult::Finished);
    ASSERT_EQ(sent_.size(), 1u) << size;
    const std::string tail = R"(,"photo":")" + Base64Unpadded(*reader_.photo) + R"("}})";
    ASSERT_GE(sent_[0].size(), tail.size());
    // Comparing the end of the message, closing brackets included, catches both a photo cut short
    // and anything added after it.
    EXPECT_EQ(sent_[0].substr(sent_[0].size() - tail.size()), tail) << size;
  }
}

TEST_F(CardReading, WithoutItsPhotoTheCardIsDroppedAndTheReaderStaysOpen) {
  struct Case {
    int photo_result;
    bool file;
  };
  // A refused photo with a file, a refused one without, and a reported one whose file is missing
  // all end the same way. The result is Finished although nothing was sent, and the calls lack the
  // close.
  for (const Case c : {Case{0, true}, Case{-2, false}, Case{1, false}}) {
    reader_.calls.clear();
    reader_.photo_result = c.photo_result;
    if (!c.file) reader_.photo.reset();
    EXPECT_EQ(Attempt(), ReadResult::Finished);
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(reader_.calls, Join({"prepare", "read", "name", "photo"}, kAllFields)) << c.photo_result;
  }
}

TEST_F(CardReading, APhotoTooBigForItsMessageEndsAsAFailedReadAndTheReaderStaysOpen) {
  reader_.photo = std::string(9000, 'p');
  {
    // The photo can be read (and written by the reader, through a file buffer of 8 KiB); the
    // message, a third larger, cannot be built.
    testing::AllocationLimit limit(10000);
    EXPECT_EQ(Attempt(), ReadResult::Finished);
  }
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(reader_.calls, Join({"prepare", "read", "name", "photo"}, kAllFields));

  // The same photo goes through once the limit is gone, so the failed attempt left nothing behind
  // that stops the next.
  EXPECT_EQ(Attempt(), ReadResult::Finished);
  EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(CardReading, AFieldThatFillsTheWholeBufferIsCutAt127Bytes) {
  reader_.fill_whole_buffer = true;
  ASSERT_EQ(Attempt(), ReadResult::Finished);
  ASSERT_EQ(sent_.size(), 1u);
  // The search text runs on to the next key, so a 128th x or a stray byte after the field would
  // break the match.
  EXPECT_NE(sent_[0].find("\"name\":\"" + std::string(127, 'x') + "\",\"sex\""), std::string::npos);
}

TEST_F(CardReading, OpeningAsksForTheModuleIdOnlyWhenTheReaderIsConnected) {
  struct Case {
    int open_result;
    int expected;
    Calls calls;
  };
  // 7 counts as connected just as 1 does; zero and negative results give -1, and the module id is
  // not asked for.
  const Case cases[] = {{1, 0, {"open", "moduleid"}}, {7, 0, {"open", "moduleid"}}, {0, -1, {"open"}}, {-3, -1, {"open"}}};
  for (const auto& c : cases) {
    reader_.calls.clear();
    reader_.open_result = c.open_result;
    EXPECT_EQ(OpenCardReader(&api_), c.expected) << c.open_result;
    EXPECT_EQ(reader_.calls, c.calls) << c.open_result;
  }
  EXPECT_EQ(OpenCardReader(nullptr), -1);
}

}  // namespace
}  // namespace vantrel::idcard
