#include <gtest/gtest.h>

#include <algorithm>

#include "screen/extended_screen.h"
#include "screen/extern_window.h"

namespace vantrel::screen {
namespace {

using desktop::Monitor;
using desktop::Rect;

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

// On X nothing lies left of or above the origin: with the pad's monitor left of the primary, the
// pad's monitor is the one at 0,0.
TEST(ExtendedMode, IsKnownWhereverThePadsMonitorStands) {
  const Rect primary{800, 0, 1280, 1024};
  const Rect pad_left{0, 0, 800, 600};
  const Rect pad_above{0, 0, 800, 600};
  const Rect primary_below{0, 600, 1280, 1024};
  const Rect primary_at_origin{0, 0, 1280, 1024};
  const Rect pad_right{1280, 0, 800, 600};
  struct Case {
    std::vector<Monitor> monitors;
    int expected;
  } cases[] = {
      {{{primary, true}, {pad_left, false}}, 0},
      {{{primary_below, true}, {pad_above, false}}, 0},
      {{{primary_at_origin, true}, {pad_right, false}}, 0},
      {{{primary, true}}, -1},  // the pad's monitor unplugged
      {{}, -1},                 // no display
  };
  // Without a pad's monitor the check looks at the system's monitors again before it answers: on a
  // machine whose display has a second monitor (the tests' two-monitor display) that one is found.
  const std::vector<Monitor> system = desktop::EnumerateMonitors();
  const bool system_has_pad_monitor = ExtendedRectFrom(system) != Rect{} ||
                                      std::any_of(system.begin(), system.end(), [](const Monitor& m) { return !m.primary; });
  for (const Case& c : cases) {
    SetExtendedScreenFrom(c.monitors);
    const bool looks_again = c.expected != 0;
    EXPECT_EQ(CheckExtendedMode(), looks_again && system_has_pad_monitor ? 0 : c.expected);
    EXPECT_EQ(CurrentExtendedRect(), ExtendedRectFrom(looks_again ? system : c.monitors));
  }
}

}  // namespace
}  // namespace vantrel::screen
