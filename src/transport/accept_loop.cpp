#include "transport/accept_loop.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>
#include <thread>

#include "platform/process.h"

namespace vantrel::transport {
namespace {

constexpr int kFirstBackoffMs = 50;
constexpr int kMaxBackoffMs = 5000;

}  // namespace

bool StartDetached(std::function<void()> run) {
  try {
    std::thread(std::move(run)).detach();
    return true;
  } catch (const std::exception&) {  // no thread (std::system_error) or no memory for its state
    return false;
  }
}

void AcceptForever(platform::Socket listener, AcceptLimits limits, void (*serve)(platform::Socket, ConnectionSlot)) {
  auto first_steps = std::make_shared<std::atomic<int>>(0);
  auto connections = std::make_shared<std::atomic<int>>(0);
  int backoff_ms = kFirstBackoffMs;
  for (;;) {
    const platform::Socket socket = platform::Accept(listener);
    if (socket == platform::kNoSocket) {
      platform::SleepMs(backoff_ms);
      backoff_ms = std::min(backoff_ms * 2, kMaxBackoffMs);
      continue;
    }
    backoff_ms = kFirstBackoffMs;
    if (*first_steps >= limits.first_steps_at_once || *connections >= limits.connections_at_once) {
      platform::Close(socket);
      continue;
    }
    ++*first_steps;
    bool started = false;
    try {
      ++*connections;
      ConnectionSlot slot(nullptr, [connections](void*) { --*connections; });  // on failure, calls the deleter
      started = StartDetached([first_steps, serve, socket, slot] {
        serve(socket, slot);
        --*first_steps;
      });
    } catch (const std::bad_alloc&) {
    }
    if (!started) {
      --*first_steps;
      platform::Close(socket);
    }
  }
}

}  // namespace vantrel::transport
