#include "platform/guardian_channel.h"

#include <mutex>

namespace vantrel::platform {
namespace {

// The guardian's lines are a few bytes; anything longer is not one of them and is skipped whole.
constexpr std::size_t kLineBound = 256;

std::mutex g_write_lock;
bool g_taken = false;   // set once at start, before the reading thread and any writer
std::string g_pending;  // the reading thread's own

}  // namespace

bool TakeGuardianChannel() {
  g_taken = guardian_channel_detail::Take();
  return g_taken;
}

bool ReadGuardianLine(std::string& line) {
  if (!g_taken) return false;
  bool skipping = false;
  for (;;) {
    const auto end = g_pending.find('\n');
    if (end != std::string::npos) {
      const bool whole = !skipping;
      line.assign(g_pending, 0, end);
      g_pending.erase(0, end + 1);
      if (whole) return true;
      skipping = false;
      continue;
    }
    if (g_pending.size() > kLineBound) {
      g_pending.clear();
      skipping = true;
    }
    char buffer[256];
    const std::size_t got = guardian_channel_detail::ReadSome(buffer, sizeof buffer);
    if (got == 0) return false;
    g_pending.append(buffer, got);
  }
}

void WriteGuardianLine(std::string_view line) {
  if (!g_taken) return;
  std::string whole(line);
  whole += '\n';
  std::lock_guard guard(g_write_lock);
  guardian_channel_detail::WriteAll(whole);
}

}  // namespace vantrel::platform
