#include "shell/guardian_link.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "common/log.h"
#include "crash/crash.h"
#include "desktop/ui.h"
#include "platform/guardian_channel.h"
#include "platform/service_control.h"
#include "platform/thread.h"

namespace vantrel {
namespace {

namespace control = service_control;

// Set once on the main thread before the reading thread starts.
crash::crash_detail::ThreadKey g_main_thread = 0;

// The ping's number travels as the task's context, so a task still queued at the end holds nothing.
void AnswerPing(void* context) {
  const auto number = reinterpret_cast<std::uintptr_t>(context);
  platform::WriteGuardianLine(std::string(control::kPong) + std::to_string(number));
}

bool ReadNumber(std::string_view text, std::uintptr_t& number) {
  if (text.empty() || text.size() > 9) return false;
  number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uintptr_t>(c - '0');
  }
  return true;
}

// The call the main thread is held in: its own command where it runs one, else the command of the
// page that waits for it (a page's command that sent a message to one of its windows).
std::string CallInProgress() {
  bool own = false;
  const char* name = crash::crash_detail::CommandOf(g_main_thread, own);
  if (!name) return "with no command running";
  return std::string("during ") + name + (own ? "" : " (on another thread)");
}

void NameTheHang() {
  WriteLog("hang", "the main thread has not answered the guardian for " +
                       std::to_string(control::kHeartbeatSilenceMs / 1000) + " s, " + CallInProgress() +
                       ": the guardian ends the service and starts it again");
  CloseLog();  // the guardian writes its own line next, and ends this process
  platform::WriteGuardianLine(control::kNamed);
}

void ReadGuardianLines() {
  std::string line;
  while (platform::ReadGuardianLine(line)) {
    std::uintptr_t number = 0;
    if (line.starts_with(control::kPing) && ReadNumber(std::string_view(line).substr(control::kPing.size()), number)) {
      // Answered by the main thread's loop itself: a loop held in a call answers nothing.
      desktop::PostToMainThread(&AnswerPing, reinterpret_cast<void*>(number));
    } else if (line == control::kHung) {
      NameTheHang();
    }
  }
}

}  // namespace

void TakeGuardianLink() { platform::TakeGuardianChannel(); }

void StartGuardianLink() {
  g_main_thread = crash::crash_detail::CurrentThreadKey();
  platform::StartDetachedThread(&ReadGuardianLines);
}

void TellGuardianOrderedEnd(std::string_view why) {
  platform::WriteGuardianLine(std::string(control::kExit) + std::string(why));
}

}  // namespace vantrel
