#pragma once
// A thread's wait for work that another thread hands it. On Windows the waiting thread goes on
// dispatching its windows' messages, so a library that made a window on it (a pad's own signing
// window) stays responsive between calls; elsewhere it simply waits.
#include <memory>

namespace vantrel::platform {

class WorkSignal {
 public:
  WorkSignal();
  ~WorkSignal();
  WorkSignal(const WorkSignal&) = delete;
  WorkSignal& operator=(const WorkSignal&) = delete;

  // Wakes the waiting thread (a wake with nobody waiting is kept for the next wait).
  void Notify();
  // Waits for the next Notify, serving the calling thread's windows meanwhile.
  void Wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vantrel::platform
