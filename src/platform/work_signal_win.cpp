/*
 * Waits on an event and the thread's message queue together, so windows are served until Notify
 * sets the event.
 */
#include "platform/work_signal.h"

#include <windows.h>

namespace vantrel::platform {

struct WorkSignal::State {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto-reset: one wake per Notify
};

WorkSignal::WorkSignal() : state_(std::make_unique<State>()) {}

WorkSignal::~WorkSignal() {
  if (state_->event) CloseHandle(state_->event);
}

void WorkSignal::Notify() { SetEvent(state_->event); }

void WorkSignal::Wait() {
  for (;;) {
    // MWMO_INPUTAVAILABLE also wakes for messages already seen but left in the queue.
    const DWORD woke = MsgWaitForMultipleObjectsEx(1, &state_->event, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED) return;
    MSG message;
    // Empties the queue before the next wait.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace vantrel::platform
