#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/paths.h"
#include "idcard/card_reading.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vantrel::idcard {
namespace {

// Our virtual reader as the build leaves it: <build>/virtual beside <build>/bin.
std::string VirtualReaderPath() {
  const char sep = platform::PathSeparator();
  return ExecutableDirectory() + sep + ".." + sep + "virtual" + sep + platform::LibraryFileName("termb");
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Without a controller the virtual reader is connected and holds its sample card. This binds it as
// the service does (by ordinal on Windows) and reads the card through it.
TEST(VirtualCardReader, ReadsTheSampleCardThroughTheBinding) {
  const platform::LibraryHandle library = platform::LoadLibraryAt(VirtualReaderPath());
  ASSERT_NE(library, nullptr) << VirtualReaderPath();
  ReaderApi api;
  ASSERT_TRUE(BindReaderApi(library, api));

  ASSERT_EQ(OpenCardReader(&api), 0);
  std::vector<std::string> sent;
  EXPECT_EQ(ReadIdCard(api, [&](std::string_view message) { sent.emplace_back(message); }), ReadResult::Finished);
  ASSERT_EQ(sent.size(), 1u);
  const std::string photo = ReadAll(BesideExecutable("zp.jpg"));
  ASSERT_GT(photo.size(), 2u);
  EXPECT_EQ(photo.substr(0, 2), "\xFF\xD8");  // a JPEG
  EXPECT_EQ(sent[0], R"({"typeName":"PiboIDCardInfo","message":{"name":"王小明","sex":"男","birthdate":"19880512",)"
                     R"("address":"北京市东城区景山前街4号","idnum":"110101198805120019","issue":"北京市公安局东城分局",)"
                     R"("effecte":"20180601","expired":"20380601","nation":"汉","photo":")" +
                         Base64Unpadded(photo) + R"("}})");
  platform::RemoveFile(BesideExecutable("zp.jpg"));
  platform::ReleaseLibrary(library);
}

}  // namespace
}  // namespace vantrel::idcard
