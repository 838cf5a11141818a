// The parts of the crash report both platforms share: the table of commands in progress and the
// fixed-buffer line.
#include <atomic>

#include "crash/crash.h"

namespace vantrel::crash {
namespace crash_detail {
namespace {

// One place per command in progress: the thread that runs it and its name. A thread takes a free
// place with one compare-and-swap and gives it back at the command's end; the fault handler only
// reads. Receiving threads are at most a few hundred; beyond the table a command goes unnamed.
struct Place {
  std::atomic<ThreadKey> thread{0};
  std::atomic<const char*> name{nullptr};
};
constexpr int kPlaces = 256;
Place g_places[kPlaces];

}  // namespace

const char* CommandOf(ThreadKey self, bool& own) {
  const char* other = nullptr;
  for (Place& place : g_places) {
    const ThreadKey thread = place.thread.load(std::memory_order_acquire);
    if (thread == 0) continue;
    const char* name = place.name.load(std::memory_order_acquire);
    if (!name) continue;
    if (thread == self) {
      own = true;
      return name;
    }
    if (!other) other = name;
  }
  own = false;
  return other;
}

void AddCommand(FixedLine& line, ThreadKey self) {
  bool own = false;
  const char* name = CommandOf(self, own);
  if (!name) {
    line.Add(" with no command running");
  } else if (own) {
    line.Add(" during ");
    line.Add(name);
  } else {
    // Typically the main thread running a window step a receiving thread waits for.
    line.Add(" during ");
    line.Add(name);
    line.Add(" (on another thread)");
  }
}

void AddLogPrefix(FixedLine& line, int hour, int minute, int second, int millisecond) {
  line.Add("crash: ");
  line.AddDecimal(static_cast<unsigned long>(hour), 2);
  line.Add(":");
  line.AddDecimal(static_cast<unsigned long>(minute), 2);
  line.Add(":");
  line.AddDecimal(static_cast<unsigned long>(second), 2);
  line.Add(":");
  line.AddDecimal(static_cast<unsigned long>(millisecond), 3);
  line.Add(" ");
}

void AddLogText(FixedLine& line, const FixedLine& where, const FixedLine& what, const FixedLine& details) {
  line.Add(what.data(), what.size());
  line.Add(" in ");
  line.Add(where.data(), where.size());
  line.Add(details.data(), details.size());
  line.Add("\r\n");
}

void AddMarkerText(FixedLine& line, const FixedLine& where, const FixedLine& what, const FixedLine& details) {
  line.Add(where.data(), where.size());
  line.Add(": ");
  line.Add(what.data(), what.size());
  line.Add(details.data(), details.size());
}

void FixedLine::Add(const char* text) {
  unsigned long length = 0;
  while (text[length]) ++length;
  Add(text, length);
}

void FixedLine::Add(const char* text, unsigned long length) {
  for (unsigned long i = 0; i < length && size_ < sizeof buffer_; ++i) buffer_[size_++] = text[i];
}

void FixedLine::AddDecimal(unsigned long value, int min_digits) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && count < 24);
  while (count < min_digits && count < 24) digits[count++] = '0';
  while (count > 0) Add(&digits[--count], 1);
}

void FixedLine::AddHex(unsigned long long value) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[16];
  int count = 0;
  do {
    digits[count++] = kHex[value & 0xF];
    value >>= 4;
  } while (value != 0 && count < 16);
  Add("0x");
  while (count > 0) Add(&digits[--count], 1);
}

}  // namespace crash_detail

CommandInProgress::CommandInProgress(const char* name) : place_(-1) {
  using namespace crash_detail;
  const ThreadKey self = CurrentThreadKey();
  for (int i = 0; i < kPlaces; ++i) {
    ThreadKey free = 0;
    if (g_places[i].thread.load(std::memory_order_relaxed) == 0 &&
        g_places[i].thread.compare_exchange_strong(free, self, std::memory_order_acq_rel)) {
      g_places[i].name.store(name, std::memory_order_release);
      place_ = i;
      return;
    }
  }
}

CommandInProgress::~CommandInProgress() {
  if (place_ < 0) return;
  crash_detail::g_places[place_].name.store(nullptr, std::memory_order_release);
  crash_detail::g_places[place_].thread.store(0, std::memory_order_release);
}

}  // namespace vantrel::crash
