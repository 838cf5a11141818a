#pragma once
// The extended screen: the pad's own monitor beside the primary one.
#include <vector>

#include "platform/monitors.h"

namespace vantrel::screen {

// ExtendedRect for a desktop: the first monitor that is not the primary one, or all zero when
// there is none.
platform::Rect ExtendedRectFrom(const std::vector<platform::Monitor>& monitors);

// Enumerates the desktop's monitors afresh and sets ExtendedRect from them.
void RefreshExtendedRect();

// 0 when an extended screen is known (ExtendedRect does not start at the origin, where the
// primary monitor always stands); otherwise sends the extended-mode error and returns -1.
int CheckExtendedMode();

}  // namespace vantrel::screen
