#include <pthread.h>

#include <exception>
#include <memory>

#include "platform/crash.h"
#include "platform/thread.h"

namespace vantrel::platform {
namespace {

void* RunThread(void* parameter) {
  const std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(parameter));
  const CrashStack crash_stack;  // room for the crash report when this thread's stack overflows
  try {
    (*run)();
  } catch (...) {
    std::terminate();
  }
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
  std::unique_ptr<std::function<void()>> owned;
  try {
    owned = std::make_unique<std::function<void()>>(std::move(run));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const DetachedAttribute attribute;
  if (!attribute.ok()) return false;
  pthread_t thread;
  if (pthread_create(&thread, attribute.get(), &RunThread, owned.get()) != 0) return false;
  owned.release();  // the thread owns it now
  return true;
}

}  // namespace vantrel::platform
