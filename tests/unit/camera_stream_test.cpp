#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "camera/frame_stream.h"

namespace vantrel::camera {
namespace {

using namespace std::chrono_literals;

// Work that counts its runs and, while the gate is shut, waits in the middle of one.
struct GatedWork {
  std::mutex lock;
  std::condition_variable changed;
  bool open = true;
  int started = 0;
  int finished = 0;
  bool pictures = true;  // whether the runs send pictures or empty frames

  bool Run() {
    std::unique_lock hold(lock);
    ++started;
    changed.notify_all();
    changed.wait(hold, [&] { return open; });
    ++finished;
    changed.notify_all();
    return pictures;
  }
  void Shut() {
    std::lock_guard hold(lock);
    open = false;
  }
  void Open() {
    std::lock_guard hold(lock);
    open = true;
    changed.notify_all();
  }
  // Waits (bounded) until `count` has reached `at_least`.
  bool WaitFor(int& count, int at_least, std::chrono::milliseconds bound = 10s) {
    std::unique_lock hold(lock);
    return changed.wait_for(hold, bound, [&] { return count >= at_least; });
  }
  int Finished() {
    std::lock_guard hold(lock);
    return finished;
  }
};

TEST(FrameStream, TicksNeverWaitForTheWorkAndTicksDuringItBecomeOneRun) {
  GatedWork work;
  FrameStream stream([&] { return work.Run(); }, Pace::kInterval);
  work.Shut();
  stream.Wake();
  ASSERT_TRUE(work.WaitFor(work.started, 1));
  // The work hangs in its first run; ticks still return at once.
  auto ticks = std::async(std::launch::async, [&] {
    for (int i = 0; i < 5; ++i) stream.Wake();
  });
  ASSERT_EQ(ticks.wait_for(10s), std::future_status::ready);
  work.Open();
  // The five ticks that came meanwhile make one run, the newest frame, not a queue of old ones.
  ASSERT_TRUE(work.WaitFor(work.finished, 2));
  EXPECT_FALSE(work.WaitFor(work.started, 3, 300ms));
  stream.Wake();
  EXPECT_TRUE(work.WaitFor(work.finished, 3));
}

TEST(FrameStream, FastestPaceRunsWithoutTicksUntilStopped) {
  GatedWork work;
  FrameStream stream([&] { return work.Run(); }, Pace::kFastest);
  stream.Wake();
  ASSERT_TRUE(work.WaitFor(work.finished, 5));  // one tick, several frames
  stream.Stop();
  const int after_stop = work.Finished() + 1;   // a frame under way may still finish
  EXPECT_FALSE(work.WaitFor(work.finished, after_stop + 1, 400ms));
  stream.Wake();
  EXPECT_TRUE(work.WaitFor(work.finished, after_stop + 3));

  // Empty frames (no camera) come one per tick, never back to back.
  {
    std::lock_guard hold(work.lock);
    work.pictures = false;
  }
  stream.Wake();
  const int empty_from = work.Finished() + 2;  // a frame under way, and the tick's
  EXPECT_FALSE(work.WaitFor(work.finished, empty_from + 1, 400ms));
}

TEST(FrameStream, EndsWhileItsWorkIsUnderWay) {
  GatedWork work;
  auto stream = std::make_unique<FrameStream>([&] { return work.Run(); }, Pace::kFastest);
  work.Shut();
  stream->Wake();
  ASSERT_TRUE(work.WaitFor(work.started, 1));
  auto ending = std::async(std::launch::async, [&] { stream.reset(); });
  // The stream waits for the run under way, and ends once it is done.
  EXPECT_EQ(ending.wait_for(100ms), std::future_status::timeout);
  work.Open();
  ASSERT_EQ(ending.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(work.Finished(), 1);
}

TEST(FrameStream, PaceSettingWords) {
  EXPECT_EQ(ParsePace("interval"), Pace::kInterval);
  EXPECT_EQ(ParsePace(" Fastest "), Pace::kFastest);
  for (const char* wrong : {"", "fast", "0", "fastest please"}) EXPECT_EQ(ParsePace(wrong), std::nullopt) << wrong;
}

}  // namespace
}  // namespace vantrel::camera
