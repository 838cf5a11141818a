#pragma once
// The extended screen: the pad's own monitor beside the primary one.
#include <cstddef>
#include <vector>

#include "desktop/monitors.h"

namespace vantrel::screen {

// ExtendedRect for a desktop: the first monitor that is not the primary one, or all zero when
// there is none.
desktop::Rect ExtendedRectFrom(const std::vector<desktop::Monitor>& monitors);

// Sets ExtendedRect, and whether an extended screen is known, from the desktop's monitors.
void SetExtendedScreenFrom(const std::vector<desktop::Monitor>& monitors);

// Enumerates the desktop's monitors afresh and sets ExtendedRect from them. The enumeration runs
// on a thread of its own, one at a time, and the caller waits for it at most `wait_ms`: a display
// server that does not answer then leaves ExtendedRect as it was (the enumeration still sets it
// once the server answers), and a caller that comes while one is under way waits for that one.
// False when the wait ran out.
bool RefreshExtendedRect(int wait_ms);

// How long a look at the monitors is waited for: the "/pc" hook's scan, and the scan again of a
// command that needs the pad's monitor when the last look found none.
inline constexpr int kMonitorScanWaitMs = 3000;

// When the last look found no extended screen, looks at the monitors again (waited for at most
// kMonitorScanWaitMs): a display adapter or a pad plugged in after the "/pc" page came, or a
// display list that was not complete yet when it came.
void LookAgainWhenNoExtendedScreen();

// How many monitors the last look found (0 where there is no display, or before any look).
std::size_t MonitorsFound();

// 0 when an extended screen is known (the last look at the monitors, or one more look when that
// found none, found one besides the primary); otherwise sends the extended-mode error and returns
// -1. Where the extended screen stands does not matter: on X the primary monitor need not be at
// the origin.
int CheckExtendedMode();

}  // namespace vantrel::screen
