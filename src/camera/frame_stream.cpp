#include "camera/frame_stream.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "camera/capture.h"
#include "common/ini_value.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/text.h"
#include "platform/thread.h"
#include "platform/thread_cpu.h"

namespace vantrel::camera {

namespace {

// The camera thread's work is the bulk of the service's processor time while a stream runs; at a
// lower priority it gives way at once to the main thread, whose replies the pages wait for.
void GiveWayToTheMainThread() {
  const platform::PriorityChange change = platform::LowerCurrentThreadPriority();
  static std::atomic<bool> told{false};
  if (!change.lowered && !told.exchange(true)) {
    WriteLog("camera", "the camera thread keeps its priority (" + change.failure +
                           "): on a busy computer frames compete with the replies to the pages");
  }
}

}  // namespace

struct FrameStream::State {
  explicit State(Work w, Pace p) : work(std::move(w)), pace(p) {}

  const Work work;
  const Pace pace;

  std::mutex lock;
  std::condition_variable changed;
  bool started = false;   // the thread runs
  bool woken = false;     // a tick came since the thread last took one
  bool running = false;   // ticks are coming (fastest pace: keep making frames)
  bool ended = false;     // the stream's owner is going
  bool finished = false;  // the thread has left its loop
  std::chrono::steady_clock::time_point last_tick{};

  bool Streaming(std::chrono::steady_clock::time_point now) const {
    return running && now - last_tick < kTicksLapseAfter;
  }

  // Waits for the next piece of work; false once the stream ends. `for_tick`: only a tick will do.
  bool WaitForWork(bool for_tick) {
    std::unique_lock hold(lock);
    if (pace == Pace::kInterval || for_tick) {
      changed.wait(hold, [&] { return woken || ended; });
    } else {
      // Ticks keep a fast stream alive; while they come the thread does not wait for them.
      changed.wait(hold, [&] { return woken || ended || Streaming(std::chrono::steady_clock::now()); });
    }
    woken = false;
    return !ended;
  }

  // The fastest pace's rest after a frame that took `worked` of processor time.
  void Rest(std::chrono::nanoseconds worked) {
    const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(worked * (1 / kFastestCpuShare - 1));
    std::unique_lock hold(lock);
    changed.wait_for(hold, rest, [&] { return ended || !running; });
  }

  void Run() {
    GiveWayToTheMainThread();
    bool picture = true;
    while (WaitForWork(!picture)) {
      const auto before = platform::ThreadCpuTime();
      picture = work();
      if (pace == Pace::kFastest && picture) Rest(platform::ThreadCpuTime() - before);
    }
    std::lock_guard hold(lock);
    finished = true;
    changed.notify_all();
  }
};

std::optional<Pace> ParsePace(std::string_view text) {
  const std::string value = Lowered(Trimmed(text));
  if (value == "interval") return Pace::kInterval;
  if (value == "fastest") return Pace::kFastest;
  return std::nullopt;
}

Pace PaceSetting() {
  const std::optional<std::string> value = IniFileValue(BesideExecutable("Vantrel.ini"), "Camera", "pace");
  if (!value) return Pace::kInterval;
  if (const std::optional<Pace> pace = ParsePace(*value)) return *pace;
  WriteLog("camera", "Vantrel.ini: [Camera] pace is neither interval nor fastest; frames follow the page's interval");
  return Pace::kInterval;
}

FrameStream::FrameStream(Work work, Pace pace) : pace_(pace), state_(std::make_shared<State>(std::move(work), pace)) {}

FrameStream::~FrameStream() {
  std::unique_lock hold(state_->lock);
  state_->ended = true;
  state_->changed.notify_all();
  state_->changed.wait(hold, [&] { return !state_->started || state_->finished; });
}

void FrameStream::Wake() {
  std::lock_guard hold(state_->lock);
  state_->woken = true;
  state_->running = true;
  state_->last_tick = std::chrono::steady_clock::now();
  if (!state_->started) {
    // The thread holds the state, so a stream that goes while the thread finishes a tick leaves
    // nothing behind it that the thread still reads.
    state_->started = platform::StartDetachedThread([state = state_] { state->Run(); });
    if (!state_->started) WriteLog("camera", "no thread could be started for the camera: frames wait for the next tick");
  }
  state_->changed.notify_all();
}

void FrameStream::Stop() {
  std::lock_guard hold(state_->lock);
  state_->woken = false;
  state_->running = false;
  state_->changed.notify_all();
}

void OnFrameTimer() { TheFrameStream().Wake(); }

}  // namespace vantrel::camera
