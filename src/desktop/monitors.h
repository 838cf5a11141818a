#pragma once
#include <vector>

#include "desktop/ui.h"

namespace vantrel::desktop {

struct Monitor {
  Rect rect;  // in virtual-screen pixels
  bool primary = false;
};

// The desktop's monitors in the system's order; empty where there is no display.
std::vector<Monitor> EnumerateMonitors();

}  // namespace vantrel::desktop
