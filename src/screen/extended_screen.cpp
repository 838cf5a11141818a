#include "screen/extended_screen.h"

#include <mutex>

#include "protocol/messages.h"
#include "screen/extern_window.h"

namespace vantrel::screen {
namespace {

// Written by the accepting thread, read by client threads and the main thread.
std::mutex g_lock;
platform::Rect g_extended_rect;

}  // namespace

platform::Rect ExtendedRectFrom(const std::vector<platform::Monitor>& monitors) {
  for (const auto& monitor : monitors) {
    if (!monitor.primary) return monitor.rect;
  }
  return {};
}

void RefreshExtendedRect() {
  const platform::Rect rect = ExtendedRectFrom(platform::EnumerateMonitors());
  std::lock_guard guard(g_lock);
  g_extended_rect = rect;
}

platform::Rect CurrentExtendedRect() {
  std::lock_guard guard(g_lock);
  return g_extended_rect;
}

int CheckExtendedMode() {
  const platform::Rect rect = CurrentExtendedRect();
  if (rect.x != 0 || rect.y != 0) return 0;
  protocol::SendError(protocol::kErrorExtendedMode);
  return -1;
}

}  // namespace vantrel::screen
