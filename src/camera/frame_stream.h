#pragma once
// The camera thread: FrameTimer's ticks only wake it, and it does the camera's work of a tick
// (read, convert, encode, send the frame, then a photo asked for) off the main thread. A tick that
// comes while the work of the last one is still under way is not queued: the next frame is read
// when the thread is free, so the newest picture wins and frames go out in order.
//
// With the fastest pace, a running stream (ticks still coming) makes frames one after the other,
// as fast as the camera delivers them, resting after each for as long as it worked so the stream
// takes at most half of one core. An empty frame (no camera, a resize under way, a corrupt frame)
// waits for the next tick, so a page never gets a flood of empty frames.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace vantrel::camera {

enum class Pace { kInterval, kFastest };

// "interval" or "fastest" (any case, blanks around); nothing for anything else.
std::optional<Pace> ParsePace(std::string_view text);

// The pace of `[Camera] pace=` in Vantrel.ini; kInterval when absent, and when the value is none
// of the two (said once in the log).
Pace PaceSetting();

// The share of one core the fastest pace keeps within.
inline constexpr double kFastestCpuShare = 0.5;
// Without a tick for this long the timer is taken to have stopped, and the fastest pace rests.
inline constexpr std::chrono::milliseconds kTicksLapseAfter{1000};

class FrameStream {
 public:
  // One tick's work; true when it sent a picture.
  using Work = std::function<bool()>;

  FrameStream(Work work, Pace pace);
  // Ends the thread; waits for the work under way, if any.
  ~FrameStream();
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;

  // A FrameTimer tick (main thread): returns at once. The first one starts the thread.
  void Wake();
  // The camera closed: nothing more until the next tick; the work under way finishes.
  void Stop();

  Pace pace() const { return pace_; }

 private:
  struct State;

  const Pace pace_;
  std::shared_ptr<State> state_;
};

// One FrameTimer tick on the main thread: wakes the camera thread of the process's one camera.
void OnFrameTimer();

}  // namespace vantrel::camera
