#include "crash/crash_threads.h"

#include "crash/crash.h"
#include "platform/thread.h"

namespace vantrel::crash {
namespace {

void RunOnCrashStack(void (*body)(void* boxed), void* boxed) {
  const CrashStack crash_stack;  // room for the crash report when this thread's stack overflows
  body(boxed);
}

}  // namespace

void GiveThreadsCrashStacks() { platform::SetThreadFrame(&RunOnCrashStack); }

}  // namespace vantrel::crash
