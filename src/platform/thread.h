#pragma once
// Threads that run to their end on their own (a handshake, a monitor scan, an accepting loop).
//
// They are made detached from the start by the system's own call. A std::thread detached after it
// was started is not safe on the Windows builds: mingw-w64's winpthreads can hand the record of a
// thread that has just ended to a new one while the detach is still under way, and the new thread
// then starts at address 0 or in freed memory, or never runs at all.
#include <functional>
#include <string>

namespace vantrel::platform {

// Starts `run` on a thread of its own that nobody joins. False, with nothing started, when the
// system has no thread to give (too many threads, too little address space or memory).
// An exception that leaves `run` ends the process, as it would on a std::thread.
bool StartDetachedThread(std::function<void()> run);

// What every thread StartDetachedThread starts runs its body in: `frame` calls `body(boxed)` once,
// with whatever the thread should hold around it (the crash report's alternate stack). Set once at
// start-up, before the first thread starts; without one the body runs alone.
using ThreadFrame = void (*)(void (*body)(void* boxed), void* boxed);
void SetThreadFrame(ThreadFrame frame);

// The calling thread given a lower scheduling priority than the process's other threads (Linux: a
// higher nice value for this thread only; Windows: below normal), for background work that must
// give way to the main thread's replies on a busy machine. Lowering is always allowed; `failure`
// names the system's reason when it did not happen anyway.
struct PriorityChange {
  bool lowered = false;
  std::string failure;  // empty when lowered
};
PriorityChange LowerCurrentThreadPriority();

}  // namespace vantrel::platform
