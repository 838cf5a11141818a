#include "transport/accept_loop.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/process.h"

namespace vantrel::transport {
namespace {

constexpr int kFirstBackoffMs = 50;
constexpr int kMaxBackoffMs = 5000;

}  // namespace

void AcceptForever(platform::Socket listener, int max_at_once, void (*serve)(platform::Socket)) {
  auto serving = std::make_shared<std::atomic<int>>(0);
  int backoff_ms = kFirstBackoffMs;
  for (;;) {
    const platform::Socket socket = platform::Accept(listener);
    if (socket == platform::kNoSocket) {
      platform::SleepMs(backoff_ms);
      backoff_ms = std::min(backoff_ms * 2, kMaxBackoffMs);
      continue;
    }
    backoff_ms = kFirstBackoffMs;
    if (*serving >= max_at_once) {
      platform::Close(socket);
      continue;
    }
    ++*serving;
    std::thread([serving, serve, socket] {
      serve(socket);
      --*serving;
    }).detach();
  }
}

}  // namespace vantrel::transport
