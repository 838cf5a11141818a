// The pad's event table and image delivery, with real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "allocation_limit.h"
#include "common/base64.h"
#include "common/messages.h"
#include "pad/pad_events.h"

namespace vantrel::pad {
namespace {

namespace fs = std::filesystem;

// Runs HandlePadEvent on real image files in a temporary folder and compares what it sends and
// logs with an exact list. A test writes the images or adds the buttons it needs, fires an event
// code, then looks at the record and at which files remain. The three output callbacks append to
// one shared vector, so the order between the two pages and the log is checked too. The record
// grows across calls to Fire, so a test that fires again for a separate check clears it first.
struct Sent {
  std::string to;  // "pc", "sign" or the log tag
  std::string text;
  bool operator==(const Sent&) const = default;
};

class PadEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder name, which keeps the tests of this fixture out of
    // each other's files.
    dir_ = fs::temp_directory_path() / ("vantrel-pad-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    paths_ = {(dir_ / "sign.png").string(), (dir_ / "finger.png").string(), (dir_ / "signF.png").string()};
    // The callbacks receive views, so the text is copied into the record and can still be compared
    // after the call has returned.
    out_.to_pc = [this](std::string_view t) { sent_.push_back({"pc", std::string(t)}); };
    out_.to_sign = [this](std::string_view t) { sent_.push_back({"sign", std::string(t)}); };
    out_.log = [this](std::string_view tag, std::string_view t) { sent_.push_back({std::string(tag), std::string(t)}); };
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The temporary stream closes at the end of the statement, so the bytes are on file before Fire
  // reads them. Binary mode keeps "\n" from becoming "\r\n" on Windows.
  void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

  void Fire(int code) { HandlePadEvent(code, paths_, buttons_, out_); }

  void AddButton(int code) {
    buttons_.entries[buttons_.count++].event_code = code;
  }

  fs::path dir_;
  ImagePaths paths_;
  ButtonTable buttons_;
  PadEventOutput out_;
  std::vector<Sent> sent_;
};

TEST_F(PadEvents, SignatureGoesToBothPagesAsUnpaddedBase64AndTheFileIsDeleted) {
  // The length is given because the bytes include a NUL, where a plain literal would end. Eleven
  // bytes are three groups of three and two over, so padded base64 would end in "=" and the check
  // for it below has something to catch.
  const std::string image("\x89PNG\r\n\x1a\n\x00\xff\x10", 11);
  Write(paths_.sign, image);
  Fire(1);
  const std::string message = R"({"typeName":"PiboSignBase64","message":")" + Base64Unpadded(image) + "\"}";
  EXPECT_EQ(sent_, (std::vector<Sent>{{"pc", message}, {"sign", message}}));
  EXPECT_EQ(message.find('='), std::string::npos);
  EXPECT_FALSE(fs::exists(paths_.sign));
}

TEST_F(PadEvents, EmptyImageSendsAnEmptyMessage) {
  Write(paths_.sign, "");
  Fire(1);
  const std::string message = R"({"typeName":"PiboSignBase64","message":""})";
  EXPECT_EQ(sent_, (std::vector<Sent>{{"pc", message}, {"sign", message}}));
  EXPECT_FALSE(fs::exists(paths_.sign));
}

TEST_F(PadEvents, MissingImageIsLoggedWithTheSystemsFileNotFoundCode) {
  Fire(1);
  // ERROR_FILE_NOT_FOUND and ENOENT are both 2.
  EXPECT_EQ(sent_, (std::vector<Sent>{{"error: ", "CreateFile failed, GetLastError:2"}}));
}

TEST_F(PadEvents, AnImageTooBigForItsMessageEndsAsAFailedReadAndTheNextTryGoesThrough) {
  // 3000 bytes become 4000 base64 characters, so the limit of 3500 lies between the image and its
  // message.
  const std::string image(3000, 'i');
  Write(paths_.sign, image);
  {
    // The file can be read; its message, a third larger, cannot be built.
    testing::AllocationLimit limit(3500);
    Fire(1);
  }
  EXPECT_EQ(sent_, (std::vector<Sent>{{"error: ", "new failed"}}));
  // The unsent image stays on disk, and the second Fire sends that same file without a new Write.
  EXPECT_TRUE(fs::exists(paths_.sign));

  sent_.clear();
  Fire(1);
  const std::string message = R"({"typeName":"PiboSignBase64","message":")" + Base64Unpadded(image) + "\"}";
  EXPECT_EQ(sent_, (std::vector<Sent>{{"pc", message}, {"sign", message}}));
}

TEST_F(PadEvents, FingerprintSendsBothImagesInOrder) {
  Write(paths_.finger, "finger");
  Write(paths_.sign_f, "signature and finger");
  Fire(6);
  const std::string first = R"({"typeName":"PiboFingerBase64","message":")" + Base64Unpadded("finger") + "\"}";
  const std::string second =
      R"({"typeName":"PiboSignFBase64","message":")" + Base64Unpadded("signature and finger") + "\"}";
  EXPECT_EQ(sent_, (std::vector<Sent>{{"pc", first}, {"sign", first}, {"pc", second}, {"sign", second}}));
  EXPECT_FALSE(fs::exists(paths_.finger));
  EXPECT_FALSE(fs::exists(paths_.sign_f));
}

TEST_F(PadEvents, FingerprintWithoutTheSecondImageSendsTheFirstOnly) {
  Write(paths_.finger, "finger");
  Fire(5);
  // Two entries are the first image going to both pages; the third is the log line for the missing
  // second image.
  ASSERT_EQ(sent_.size(), 3u);
  EXPECT_EQ(sent_[0].text.rfind(R"({"typeName":"PiboFingerBase64")", 0), 0u);
  EXPECT_EQ(sent_[2].to, "error: ");
  EXPECT_FALSE(fs::exists(paths_.finger));

  // Without the first image the second is not tried and stays.
  sent_.clear();
  // The first Fire deleted the finger image, so now just the second one exists.
  Write(paths_.sign_f, "left alone");
  Fire(5);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].to, "error: ");
  EXPECT_TRUE(fs::exists(paths_.sign_f));
}

TEST_F(PadEvents, CancelAndUnsignedGoToTheControllingPageOnly) {
  AddButton(2);  // codes 1 to 6 keep their meaning even when a button carries them
  Fire(2);
  Fire(3);
  Fire(4);
  const std::string unsign = R"({"typeName":"PiboUnSign","message":"Please confirm your signature is input or not"})";
  // The button added with code 2 leaves no PiboResponse in the list.
  EXPECT_EQ(sent_, (std::vector<Sent>{{"send message", R"({"typeName":"PiboCancele"})"},
                                      {"pc", R"({"typeName":"PiboCancel"})"},
                                      {"send message", unsign},
                                      {"pc", unsign}}));
}

TEST_F(PadEvents, ButtonCodesGoToBothPagesOncePerMatchingEntry) {
  AddButton(9);
  AddButton(11);
  AddButton(9);
  Fire(9);
  const std::string response = R"({"typeName":"PiboResponse","message":"9"})";
  // The event is logged once, then each of the two entries with code 9 sends to both pages: 1 + 2
  // * 2 = 5 records. The entry with 11 adds none.
  EXPECT_EQ(sent_, (std::vector<Sent>{{"send message", response},
                                      {"pc", response},
                                      {"sign", response},
                                      {"pc", response},
                                      {"sign", response}}));

  // None of these codes is in the table of 9, 11 and 9, so they are logged but reach neither page.
  for (int code : {0, 7, -3}) {
    sent_.clear();
    Fire(code);
    EXPECT_EQ(sent_, (std::vector<Sent>{{"send message", ButtonResponse(code)}})) << code;
  }
}

}  // namespace
}  // namespace vantrel::pad
