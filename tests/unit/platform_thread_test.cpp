#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace vantrel {
namespace {

// Counts the bodies that have run, and lets the test wait for a number of them.
class RunCount {
 public:
  void Add() {
    std::lock_guard guard(lock_);
    ++count_;
    changed_.notify_all();
  }
  bool WaitFor(int expected, std::chrono::seconds bound) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, bound, [&] { return count_ >= expected; });
  }
  int count() {
    std::lock_guard guard(lock_);
    return count_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Many short threads started from several threads at once, each ending while others start: the
// pattern of a burst of page reconnects. A thread record handed to two threads shows as a crash, an
// abort, or a body that never runs.
TEST(DetachedThread, EveryOneOfABurstFromSeveralStartersRuns) {
  constexpr int kStarters = 4;
  constexpr int kEach = 2000;
  RunCount ran;
  std::vector<int> started(kStarters, 0);
  std::vector<std::thread> starters;
  for (int s = 0; s < kStarters; ++s) {
    starters.emplace_back([&, s] {
      for (int i = 0; i < kEach; ++i) {
        if (platform::StartDetachedThread([&ran] { ran.Add(); })) ++started[s];
      }
    });
  }
  for (auto& starter : starters) starter.join();
  int total = 0;
  for (const int n : started) total += n;
  EXPECT_EQ(total, kStarters * kEach) << "the system refused threads";
  EXPECT_TRUE(ran.WaitFor(total, std::chrono::seconds(60))) << ran.count() << " of " << total << " ran";
}

}  // namespace
}  // namespace vantrel
