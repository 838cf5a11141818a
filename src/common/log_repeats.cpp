/*
 * Passes a new line to the sink at once, then counts its repeats and tells the count when a period
 * has passed. Note, Flush and the flushing thread share the maps under one lock. The sink runs
 * with that lock held, so it must not call back into Note or Flush.
 */
#include "common/log_repeats.h"

#include <algorithm>
#include <utility>

#include "platform/thread.h"

namespace vantrel {

RepeatedLines::RepeatedLines(Sink sink, Clock::duration period) : sink_(std::move(sink)), period_(period) {}

void RepeatedLines::Note(std::string_view tag, std::string_view text, Clock::time_point now) {
  std::lock_guard guard(lock_);
  FlushLocked(now, false);
  std::string key(tag);
  // The zero byte keeps tag "ab" with text "c" apart from tag "a" with text "bc".
  key.append(1, '\0').append(text);
  if (const auto found = kinds_.find(key); found != kinds_.end()) {
    ++found->second.repeats;
    return;
  }
  const bool was_idle = kinds_.empty() && others_.empty();
  if (kinds_.size() < kMaxKinds) {
    sink_(tag, text);
    kinds_.emplace(std::move(key), Kind{std::string(tag), std::string(text), now, 0});
  } else {
    auto [others, added] = others_.try_emplace(std::string(tag), Others{now, 0});
    ++others->second.count;
  }
  // Only an empty table leaves the thread waiting without a deadline; otherwise it wakes by
  // itself.
  if (was_idle) noted_.notify_all();
}

void RepeatedLines::Flush(Clock::time_point now, bool everything) {
  std::lock_guard guard(lock_);
  FlushLocked(now, everything);
}

void RepeatedLines::FlushLocked(Clock::time_point now, bool everything) {
  for (auto kind = kinds_.begin(); kind != kinds_.end();) {
    Kind& k = kind->second;
    if (!everything && now - k.since < period_) {
      ++kind;
      continue;
    }
    // With a 60 s period, repeats told at 60 s and none after drop the kind at 120 s.
    if (k.repeats == 0) {
      kind = kinds_.erase(kind);  // quiet for a period: its next line is a first one again
      continue;
    }
    sink_(k.tag, std::to_string(k.repeats) + " more time(s): " + k.text);
    k.since = now;
    k.repeats = 0;
    ++kind;
  }
  for (auto others = others_.begin(); others != others_.end();) {
    if (!everything && now - others->second.since < period_) {
      ++others;
      continue;
    }
    sink_(others->first, std::to_string(others->second.count) +
                              " more line(s) of other kinds: too many kinds at once to write each");
    others = others_.erase(others);
  }
}

RepeatedLines::Clock::time_point RepeatedLines::NextDueLocked() const {
  auto due = Clock::time_point::max();
  for (const auto& [key, kind] : kinds_) due = std::min(due, kind.since + period_);
  for (const auto& [tag, others] : others_) due = std::min(due, others.since + period_);
  return due;
}

bool RepeatedLines::StartFlushing() {
  // The loop never ends and uses this object, so the object must outlive the thread. An early wake
  // is harmless: FlushLocked checks each age again.
  return platform::StartDetachedThread([this] {
    std::unique_lock guard(lock_);
    for (;;) {
      const auto due = NextDueLocked();
      if (due == Clock::time_point::max()) {
        noted_.wait(guard);
      } else {
        noted_.wait_until(guard, due);
      }
      FlushLocked(Clock::now(), false);
    }
  });
}

}  // namespace vantrel
