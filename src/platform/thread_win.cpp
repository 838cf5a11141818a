#include <process.h>
#include <windows.h>

#include <exception>
#include <memory>

#include "platform/thread.h"

namespace vantrel::platform {
namespace {

unsigned __stdcall RunThread(void* parameter) {
  const std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(parameter));
  try {
    (*run)();
  } catch (...) {
    std::terminate();
  }
  return 0;
}

}  // namespace

bool StartDetachedThread(std::function<void()> run) {
  std::unique_ptr<std::function<void()>> owned;
  try {
    owned = std::make_unique<std::function<void()>>(std::move(run));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // _beginthreadex rather than CreateThread: the C runtime's per-thread state is set up and freed.
  const auto handle = _beginthreadex(nullptr, 0, &RunThread, owned.get(), 0, nullptr);
  if (handle == 0) return false;
  owned.release();  // the thread owns it now
  CloseHandle(reinterpret_cast<HANDLE>(handle));  // nobody waits for it
  return true;
}

}  // namespace vantrel::platform
