#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "platform/thread.h"

namespace vantrel {
namespace {

// Counts the bodies that have run and how many are still under way, so the starters can keep the
// number of live threads near what the service has (a few dozen), as Wine's per-thread pipes ask.
class RunCount {
 public:
  bool WaitForRoom(int started, int most_live, std::chrono::seconds bound) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, bound, [&] { return started - ran_ < most_live; });
  }
  void Add() {
    std::lock_guard guard(lock_);
    ++ran_;
    changed_.notify_all();
  }
  bool WaitFor(int expected, std::chrono::seconds bound) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, bound, [&] { return ran_ >= expected; });
  }
  int ran() {
    std::lock_guard guard(lock_);
    return ran_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int ran_ = 0;
};

// Many short threads started from several threads at once, each ending while others start: the
// pattern of a burst of page reconnects. A thread record handed to two threads shows as a crash, an
// abort, or a body that never runs.
TEST(DetachedThread, EveryOneOfABurstFromSeveralStartersRuns) {
  constexpr int kStarters = 4;
  constexpr int kEach = 2000;
  constexpr int kMostLive = 64;
  RunCount ran;
  std::atomic<int> started{0};
  std::atomic<bool> no_room{false};
  std::atomic<bool> refused{false};
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::vector<std::thread> starters;
  for (int s = 0; s < kStarters; ++s) {
    starters.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        if (!ran.WaitForRoom(started.load(), kMostLive, std::chrono::seconds(30))) {
          no_room = true;
          return;
        }
        // A thread whose body has run may not have ended yet, and until it has its stack is still
        // taken: 32-bit Wine gives them back slowly and refuses new threads meanwhile. The start
        // is tried again, paced, until the system gives one.
        while (!platform::StartDetachedThread([&ran] { ran.Add(); })) {
          if (std::chrono::steady_clock::now() > give_up) {
            refused = true;
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ++started;
      }
    });
  }
  for (auto& starter : starters) starter.join();
  EXPECT_FALSE(no_room) << "threads stopped ending: " << ran.ran() << " of " << started.load() << " ran";
  EXPECT_FALSE(refused) << "the system kept refusing threads after " << started.load();
  EXPECT_TRUE(ran.WaitFor(started.load(), std::chrono::seconds(60))) << ran.ran() << " of " << started.load();
}

#ifdef _WIN32
int SchedulingPriority() { return GetThreadPriority(GetCurrentThread()); }
#else
// The nice value of the calling thread alone (Linux keeps one per thread).
int SchedulingPriority() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }
#endif

// The background thread's priority drops, and only its own: the thread that started it keeps its
// priority (on Linux a nice value set with the process's id would move the whole process).
TEST(ThreadPriority, LowersTheCallingThreadOnly) {
  const int starter_before = SchedulingPriority();
  int before = 0;
  int after = 0;
  platform::PriorityChange change;
  std::thread background([&] {
    before = SchedulingPriority();
    change = platform::LowerCurrentThreadPriority();
    after = SchedulingPriority();
  });
  background.join();
  ASSERT_TRUE(change.lowered) << "refused: " << change.failure;
  EXPECT_TRUE(change.failure.empty());
#ifdef _WIN32
  EXPECT_EQ(after, THREAD_PRIORITY_BELOW_NORMAL);
#else
  EXPECT_TRUE(after > before || before == 19) << "nice value " << before << " became " << after;
#endif
  EXPECT_EQ(SchedulingPriority(), starter_before);
}

}  // namespace
}  // namespace vantrel
