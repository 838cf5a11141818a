// Paths outside the ANSI code page on Windows: a folder named with "ö" and an emoji (which no
// code page holds) works for every file call, and a device library is handed a path it can open.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "platform/win_text.h"

namespace vantrel::platform {
namespace {

class WidePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    folder_ = Narrow(temp, CP_UTF8) + "Vantrel \xC3\xB6 \xF0\x9F\x98\x80 " + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(MakeDirectory(folder_));
  }
  void TearDown() override {
    for (const std::string& name : FileNamesIn(folder_)) RemoveFile(folder_ + "\\" + name);
    RemoveDirectoryW(WidePath(folder_).c_str());
  }
  std::string folder_;
};

TEST_F(WidePaths, EveryFileCallReachesTheFolder) {
  EXPECT_TRUE(PathExists(folder_));
  const std::string settings = folder_ + "\\Vantrel.ini";
  ASSERT_TRUE(ReplaceWholeFile(settings, "[Log]\r\nkeep_days=7\r\n"));
  std::string read;
  EXPECT_EQ(ReadWholeFile(settings, read).outcome, FileReadResult::Ok);
  EXPECT_EQ(read, "[Log]\r\nkeep_days=7\r\n");
  EXPECT_EQ(ReadRegularFile(settings, 1024, read).outcome, FileReadResult::Ok);
  EXPECT_EQ(StampOf(settings).kind, FileStamp::RegularFile);

  // A file named outside the code page comes back under its own name.
  const std::string day = "\xC3\xB6\xF0\x9F\x98\x80.txt";
  const FileHandle log = OpenForAppend(folder_ + "\\" + day);
  ASSERT_NE(log, kNoFile);
  EXPECT_TRUE(AppendBytes(log, "a line\r\n"));
  EXPECT_EQ(FileSize(log), 8u);
  CloseFile(log);
  std::vector<std::string> names = FileNamesIn(folder_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Vantrel.ini", day}));

  EXPECT_TRUE(RemoveFile(settings));
  EXPECT_FALSE(PathExists(settings));
  EXPECT_TRUE(ReadWholeFile(settings, read).no_such_file);
}

TEST_F(WidePaths, ALibraryGetsAPathItCanOpenThroughTheCodePage) {
  // The pad library writes its image through the ANSI functions, into a file that is not there yet.
  const std::string image = folder_ + "\\sign.png";
  const std::string ansi = PathForLibrary(image);
  EXPECT_EQ(ansi.find('?'), std::string::npos) << ansi;
  HANDLE file = CreateFileA(ansi.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << ansi;
  CloseHandle(file);
  EXPECT_TRUE(PathExists(image));

  // A path the code page holds is handed on as it is.
  EXPECT_EQ(PathForLibrary("C:\\Counter\\sign.png"), "C:\\Counter\\sign.png");
}

}  // namespace
}  // namespace vantrel::platform
