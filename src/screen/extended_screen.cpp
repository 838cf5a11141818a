#include "screen/extended_screen.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/messages.h"
#include "platform/thread.h"
#include "screen/extern_window.h"

namespace vantrel::screen {
namespace {

// Written by the monitor scan thread (started by a "/pc" client's hook), read by client threads
// and the main thread.
std::mutex g_lock;
desktop::Rect g_extended_rect;
bool g_extended_found = false;
std::size_t g_monitor_count = 0;

}  // namespace

desktop::Rect ExtendedRectFrom(const std::vector<desktop::Monitor>& monitors) {
  for (const auto& monitor : monitors) {
    if (!monitor.primary) return monitor.rect;
  }
  return {};
}

void SetExtendedScreenFrom(const std::vector<desktop::Monitor>& monitors) {
  const desktop::Rect rect = ExtendedRectFrom(monitors);
  const bool found = std::any_of(monitors.begin(), monitors.end(), [](const auto& m) { return !m.primary; });
  std::lock_guard guard(g_lock);
  g_extended_rect = rect;
  g_extended_found = found;
  g_monitor_count = monitors.size();
}

std::size_t MonitorsFound() {
  std::lock_guard guard(g_lock);
  return g_monitor_count;
}

namespace {

// The enumeration under way, if any, and how many have finished.
struct Enumeration {
  std::mutex lock;
  std::condition_variable finished;
  bool running = false;
  std::uint64_t done = 0;
};

Enumeration& Monitors() {
  static Enumeration enumeration;
  return enumeration;
}

}  // namespace

bool RefreshExtendedRect(int wait_ms) {
  Enumeration& e = Monitors();
  std::unique_lock guard(e.lock);
  const std::uint64_t awaited = e.done + 1;
  if (!e.running) {
    const bool started = platform::StartDetachedThread([] {
      SetExtendedScreenFrom(desktop::EnumerateMonitors());
      Enumeration& e = Monitors();
      std::lock_guard guard(e.lock);
      e.running = false;
      ++e.done;
      e.finished.notify_all();
    });
    if (!started) return false;  // no thread to be had: ExtendedRect stays as it was
    e.running = true;
  }
  return e.finished.wait_for(guard, std::chrono::milliseconds(wait_ms), [&] { return e.done >= awaited; });
}

desktop::Rect CurrentExtendedRect() {
  std::lock_guard guard(g_lock);
  return g_extended_rect;
}

namespace {

bool ExtendedScreenKnown() {
  std::lock_guard guard(g_lock);
  return g_extended_found;
}

}  // namespace

void LookAgainWhenNoExtendedScreen() {
  // The last look may be older than the pad's monitor: one more, as bounded as the "/pc" hook's.
  if (!ExtendedScreenKnown()) RefreshExtendedRect(kMonitorScanWaitMs);
}

int CheckExtendedMode() {
  LookAgainWhenNoExtendedScreen();
  if (ExtendedScreenKnown()) return 0;
  SendError(kErrorExtendedMode);
  return -1;
}

}  // namespace vantrel::screen
