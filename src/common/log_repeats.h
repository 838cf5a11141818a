#pragma once
// Log lines that a crowd can repeat without end (a refused page that connects again and again),
// kept to a few a minute. The first line of a kind goes in at once; its repeats are counted and
// told in one line, "N more time(s): <the line>", once its minute is over, and so on once a minute
// for as long as they go on; a kind that stayed quiet for a minute starts afresh. At most kMaxKinds
// kinds are written and counted one by one at a time, so a minute brings at most about two lines
// of each and one line of the rest, counted together under their tag ("N more line(s) of other
// kinds"): a day of the worst flood stays a few MiB.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vantrel {

class RepeatedLines {
 public:
  using Clock = std::chrono::steady_clock;
  // Writes one line: tag and text.
  using Sink = std::function<void(std::string_view tag, std::string_view text)>;

  static constexpr std::size_t kMaxKinds = 16;

  explicit RepeatedLines(Sink sink, Clock::duration period = std::chrono::minutes(1));
  RepeatedLines(const RepeatedLines&) = delete;
  RepeatedLines& operator=(const RepeatedLines&) = delete;

  void Note(std::string_view tag, std::string_view text, Clock::time_point now);
  // Writes the counts whose period is over at `now`; with `everything`, every count there is (the
  // log's end).
  void Flush(Clock::time_point now, bool everything = false);
  // Starts a thread that writes each count when it is due. The object must then live as long as
  // the process.
  bool StartFlushing();

 private:
  struct Kind {
    std::string tag, text;
    Clock::time_point since;  // the start of its period: its last line
    long long repeats = 0;    // counted since
  };
  struct Others {
    Clock::time_point since;
    long long count = 0;
  };

  void FlushLocked(Clock::time_point now, bool everything);  // lock held
  Clock::time_point NextDueLocked() const;                   // lock held

  const Sink sink_;
  const Clock::duration period_;
  std::mutex lock_;
  std::condition_variable noted_;  // a count began: the flushing thread has a new time to wait for
  std::map<std::string, Kind, std::less<>> kinds_;  // by tag, NUL, text
  std::map<std::string, Others, std::less<>> others_;  // by tag
};

}  // namespace vantrel
