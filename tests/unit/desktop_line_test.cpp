// The lines between the service and its desktop companion carry any text whole in one field.
#include "desktop/shared/desktop_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::desktop {
namespace {

TEST(DesktopLine, FieldsComeBackAsTheyWent) {
  const std::vector<std::vector<std::string>> cases = {
      {"load", "7", "http://127.0.0.1:8080/pad.html?a=1&b=%20c"},  // a '%' of the text itself
      {"status", "port 12001 is held by\nother (pid 12)"},        // a line break inside a field
      {"ask", "3", "60000", "null"},
      {"load", "4", "file:///tmp/a b\t\x01\x7f.html"},
      {"log", "签名板 \xff\xfe"},  // bytes beyond ASCII pass as they are
  };
  for (const auto& fields : cases) {
    const std::string line = JoinLine(fields);
    ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(SplitLine(line.substr(0, line.size() - 1)), fields) << line;
  }
}

TEST(DesktopLine, AnEmptyLastFieldIsReadAsMissing) {
  EXPECT_EQ(JoinLine({"load", "2", ""}), "load 2 \n");
  EXPECT_EQ(SplitLine("load 2 "), (std::vector<std::string>{"load", "2"}));
}

TEST(DesktopLine, StrayPercentSignsAndDoubleSpacesAreTakenAsTheyCome) {
  EXPECT_EQ(SplitLine("log  100% %zz %4"), (std::vector<std::string>{"log", "100%", "%zz", "%4"}));
  EXPECT_EQ(DecodeLineField("%41%e4%B8%AD"), "A\xe4\xb8\xad");
}

}  // namespace
}  // namespace vantrel::desktop
