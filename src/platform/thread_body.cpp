/*
 * Moves a thread's function to the new thread in a heap box, which RunThreadBody runs inside the
 * installed frame, if there is one.
 */
#include "platform/thread_body.h"

#include <atomic>
#include <exception>
#include <new>

#include "platform/thread.h"

namespace vantrel::platform {
namespace {

std::atomic<ThreadFrame> g_frame{nullptr};

void RunUnframed(void* boxed) {
  // Takes the box over, so it is freed when the body returns. A frame must therefore call this
  // exactly once: a second call would use freed memory, and none would leak it.
  const ThreadBody run(static_cast<std::function<void()>*>(boxed));
  try {
    (*run)();
  } catch (...) {
    std::terminate();
  }
}

}  // namespace

void SetThreadFrame(ThreadFrame frame) { g_frame.store(frame, std::memory_order_release); }

ThreadBody BoxThreadBody(std::function<void()> run) {
  try {
    return std::make_unique<std::function<void()>>(std::move(run));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void RunThreadBody(void* boxed) {
  const ThreadFrame frame = g_frame.load(std::memory_order_acquire);
  if (frame) {
    frame(&RunUnframed, boxed);
  } else {
    RunUnframed(boxed);
  }
}

}  // namespace vantrel::platform
