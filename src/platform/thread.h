#pragma once
// Threads that run to their end on their own (a handshake, a monitor scan, an accepting loop).
//
// They are made detached from the start by the system's own call. A std::thread detached after it
// was started is not safe on the Windows builds: mingw-w64's winpthreads can hand the record of a
// thread that has just ended to a new one while the detach is still under way, and the new thread
// then starts at address 0 or in freed memory, or never runs at all.
#include <functional>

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

}  // namespace vantrel::platform
