/*
 * Checks that a program path turns into a desktop entry's Exec value and back to the same path,
 * and that other Exec forms give no path.
 */
#include "platform/desktop_entry_posix.h"

#include <gtest/gtest.h>

namespace vantrel::platform {
namespace {

TEST(DesktopEntry, ExecValueQuotesAndEscapesAsTheSpecificationReads) {
  struct Case {
    std::string path, value;
  };
  // Escaping happens twice: quoting turns $ into \$, then the backslash is doubled, giving \\$. A
  // backslash therefore becomes four, while % only becomes %%.
  const Case cases[] = {
      {"/home/a/vantrel", R"("/home/a/vantrel")"},
      {"/home/a/my folder/vantrel", R"("/home/a/my folder/vantrel")"},
      {"/home/a/100%/vantrel", R"("/home/a/100%%/vantrel")"},
      {"/home/a/$HOME/vantrel", R"("/home/a/\\$HOME/vantrel")"},
      {"/home/a/\"q\"`b`/vantrel", R"("/home/a/\\"q\\"\\`b\\`/vantrel")"},
      {"/home/a/back\\slash/vantrel", R"("/home/a/back\\\\slash/vantrel")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DesktopExecValue(c.path), c.value) << c.path;
    EXPECT_EQ(DesktopExecPath(c.value), c.path) << c.value;
  }
}

TEST(DesktopEntry, OtherFormsOfExecAreNotReadAsAPath) {
  for (const char* value : {"", "vantrel", R"("/a/vantrel" --x)", R"("/a/%f")", R"("/a/$x")", "\""}) {
    EXPECT_EQ(DesktopExecPath(value), std::nullopt) << value;
  }
}

}  // namespace
}  // namespace vantrel::platform
