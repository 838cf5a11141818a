#include <process.h>
#include <windows.h>

#include "platform/system_error.h"
#include "platform/thread.h"
#include "platform/thread_body.h"

namespace vantrel::platform {
namespace {

unsigned __stdcall RunThread(void* boxed) {
  RunThreadBody(boxed);
  return 0;
}

}  // namespace

bool StartDetachedThread(std::function<void()> run) {
  ThreadBody body = BoxThreadBody(std::move(run));
  if (!body) return false;
  // _beginthreadex rather than CreateThread: the C runtime's per-thread state is set up and freed.
  const auto handle = _beginthreadex(nullptr, 0, &RunThread, body.get(), 0, nullptr);
  if (handle == 0) return false;
  body.release();  // the thread owns it now
  CloseHandle(reinterpret_cast<HANDLE>(handle));  // nobody waits for it
  return true;
}

PriorityChange LowerCurrentThreadPriority() {
  if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL)) {
    return {false, SystemErrorText(static_cast<int>(GetLastError()))};
  }
  return {true, {}};
}

}  // namespace vantrel::platform
