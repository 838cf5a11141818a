#include <pthread.h>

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

}  // namespace vantrel::platform
