#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/system_error.h"
#include "platform/thread.h"
#include "platform/thread_body.h"

namespace vantrel::platform {
namespace {

void* RunThread(void* boxed) {
  RunThreadBody(boxed);
  return nullptr;
}

// Releases a pthread attribute object however the start ends.
class DetachedAttribute {
 public:
  DetachedAttribute() : made_(pthread_attr_init(&attr_) == 0) {
    ok_ = made_ && pthread_attr_setdetachstate(&attr_, PTHREAD_CREATE_DETACHED) == 0;
  }
  ~DetachedAttribute() {
    if (made_) pthread_attr_destroy(&attr_);
  }
  DetachedAttribute(const DetachedAttribute&) = delete;
  DetachedAttribute& operator=(const DetachedAttribute&) = delete;

  bool ok() const { return ok_; }
  const pthread_attr_t* get() const { return &attr_; }

 private:
  pthread_attr_t attr_{};
  bool made_;
  bool ok_ = false;
};

// How far background threads sit below the process's own nice value. At +5 a thread gets about a
// quarter of a core that a thread at +0 also wants, and the +0 thread is chosen first when it
// wakes; further down (+10, a tenth) a 5 MP stream fell to 1-2 frames a second on a busy machine.
constexpr int kBackgroundNiceSteps = 5;
constexpr int kLowestNice = 19;

}  // namespace

bool StartDetachedThread(std::function<void()> run) {
  ThreadBody body = BoxThreadBody(std::move(run));
  if (!body) return false;
  const DetachedAttribute attribute;
  if (!attribute.ok()) return false;
  pthread_t thread;
  if (pthread_create(&thread, attribute.get(), &RunThread, body.get()) != 0) return false;
  body.release();  // the thread owns it now
  return true;
}

PriorityChange LowerCurrentThreadPriority() {
  // On Linux the nice value belongs to the thread (the task) named by its id, not to the process;
  // the system call rather than gettid(), which older C libraries lack.
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thread);
  if (current == -1 && errno != 0) return {false, SystemErrorText(errno)};
  if (setpriority(PRIO_PROCESS, thread, std::min(current + kBackgroundNiceSteps, kLowestNice)) != 0) {
    return {false, SystemErrorText(errno)};
  }
  return {true, {}};
}

}  // namespace vantrel::platform
