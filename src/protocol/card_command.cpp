#include "protocol/card_command.h"

#include <chrono>
#include <mutex>

#include "common/messages.h"
#include "idcard/card_reader.h"
#include "platform/process.h"

namespace vantrel::protocol {
namespace {

// Long enough that waiting for a card costs next to nothing, short enough that a laid-on card
// and a departed client are noticed at once.
constexpr int kPauseBetweenAttemptsMs = 150;

// The reader is one per process: a card command from another client waits for the running one.
std::timed_mutex& CardCommandLock() {
  static std::timed_mutex lock;
  return lock;
}

}  // namespace

void PiboReadIDCard(const CommandContext& context) {
  std::unique_lock command(CardCommandLock(), std::defer_lock);
  while (!command.try_lock_for(std::chrono::milliseconds(kPauseBetweenAttemptsMs))) {
    if (context.client_gone()) return;
  }
  if (idcard::OpenCardReader() != 0) {
    SendError(kErrorReadCard);
    return;
  }
  while (idcard::ReadIdCard() == idcard::ReadResult::NoCard) {
    if (context.client_gone()) return;
    platform::SleepMs(kPauseBetweenAttemptsMs);
  }
}

}  // namespace vantrel::protocol
