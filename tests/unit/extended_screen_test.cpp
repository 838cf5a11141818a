#include <gtest/gtest.h>

#include "screen/extended_screen.h"

namespace vantrel::screen {
namespace {

using platform::Monitor;
using platform::Rect;

TEST(ExtendedRect, IsTheFirstMonitorThatIsNotPrimary) {
  const Rect primary{0, 0, 1280, 1024};
  const Rect pad{1280, 0, 800, 600};
  const Rect other{-1024, 0, 1024, 768};
  struct Case {
    std::vector<Monitor> monitors;
    Rect expected;
  } cases[] = {
      {{}, {}},
      {{{primary, true}}, {}},
      {{{primary, true}, {pad, false}}, pad},
      {{{pad, false}, {primary, true}}, pad},
      {{{primary, true}, {other, false}, {pad, false}}, other},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtendedRectFrom(c.monitors), c.expected);
}

}  // namespace
}  // namespace vantrel::screen
