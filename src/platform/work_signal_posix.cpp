/*
 * Notify sets a flag under the mutex and Wait clears it, so several wakes before one Wait count as
 * one.
 */
#include "platform/work_signal.h"

#include <condition_variable>
#include <mutex>

namespace vantrel::platform {

struct WorkSignal::State {
  std::mutex lock;
  std::condition_variable woken;
  bool pending = false;
};

WorkSignal::WorkSignal() : state_(std::make_unique<State>()) {}
WorkSignal::~WorkSignal() = default;

void WorkSignal::Notify() {
  {
    std::lock_guard guard(state_->lock);
    state_->pending = true;
  }
  state_->woken.notify_one();
}

void WorkSignal::Wait() {
  std::unique_lock lock(state_->lock);
  // The flag lets an earlier Notify through at once and filters out spurious wakeups.
  state_->woken.wait(lock, [&] { return state_->pending; });
  state_->pending = false;
}

}  // namespace vantrel::platform
