#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  // The photo the library wrote has gone from the disk into the record: a JPEG ("/9j/" is FF D8 FF).
  EXPECT_FALSE(platform::PathExists(BesideExecutable("zp.jpg")));
  const std::string head = R"({"typeName":"PiboIDCardInfo","message":{"name":"王小明","sex":"男","birthdate":"19880512",)"
                           R"("address":"北京市东城区景山前街4号","idnum":"110101198805120019","issue":"北京市公安局东城分局",)"
                           R"("effecte":"20180601","expired":"20380601","nation":"汉","photo":"/9j/)";
  EXPECT_EQ(sent[0].substr(0, head.size()), head);
  EXPECT_GT(sent[0].size(), head.size() + 1000);
  EXPECT_EQ(sent[0].substr(sent[0].size() - 3), "\"}}");
  platform::ReleaseLibrary(library);
}

}  // namespace
}  // namespace vantrel::idcard
