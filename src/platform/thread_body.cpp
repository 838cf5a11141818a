#include "platform/thread_body.h"

#include <exception>
#include <new>

namespace vantrel::platform {

ThreadBody BoxThreadBody(std::function<void()> run) {
  try {
    return std::make_unique<std::function<void()>>(std::move(run));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void RunThreadBody(void* boxed) {
  const ThreadBody run(static_cast<std::function<void()>*>(boxed));
  try {
    (*run)();
  } catch (...) {
    std::terminate();
  }
}

}  // namespace vantrel::platform
