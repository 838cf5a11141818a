#include "screen/extended_screen.h"

#include <algorithm>
#include <mutex>

#include "protocol/messages.h"
#include "screen/extern_window.h"

namespace vantrel::screen {
namespace {

// Written by the accepting thread, read by client threads and the main thread.
std::mutex g_lock;
platform::Rect g_extended_rect;
bool g_extended_found = false;

}  // namespace

platform::Rect ExtendedRectFrom(const std::vector<platform::Monitor>& monitors) {
  for (const auto& monitor : monitors) {
    if (!monitor.primary) return monitor.rect;
  }
  return {};
}

void SetExtendedScreenFrom(const std::vector<platform::Monitor>& monitors) {
  const platform::Rect rect = ExtendedRectFrom(monitors);
  const bool found = std::any_of(monitors.begin(), monitors.end(), [](const auto& m) { return !m.primary; });
  std::lock_guard guard(g_lock);
  g_extended_rect = rect;
  g_extended_found = found;
}

void RefreshExtendedRect() { SetExtendedScreenFrom(platform::EnumerateMonitors()); }

platform::Rect CurrentExtendedRect() {
  std::lock_guard guard(g_lock);
  return g_extended_rect;
}

int CheckExtendedMode() {
  {
    std::lock_guard guard(g_lock);
    if (g_extended_found) return 0;
  }
  protocol::SendError(protocol::kErrorExtendedMode);
  return -1;
}

}  // namespace vantrel::screen
