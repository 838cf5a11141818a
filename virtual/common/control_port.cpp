/*
 * Listens on a loopback port and serves connections in turn on the calling thread, cutting the
 * received bytes into lines and sending back what the callback returns. An idle client holds up
 * the others until it disconnects.
 */
#include "control_port.h"

#include <chrono>
#include <thread>

#include "loopback_host.h"

namespace virtual_common {
namespace {

// Answers every whole line of one connection until it closes or fails.
void ServeConnection(LoopbackSocket client, const LineAnswer& answer) {
  // Holds a line split over several receives: "ca" and then "lls\n" give one answer, to "calls".
  std::string pending;
  char chunk[4096];
  for (;;) {
    const int n = ReceiveSome(client, chunk, sizeof chunk);
    if (n <= 0) return;
    pending.append(chunk, static_cast<std::size_t>(n));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!SendText(client, answer(line))) return;
    }
  }
}

}  // namespace

void ServeControlPort(int port, const LineAnswer& answer) {
  const LoopbackSocket listener = ListenLoopback(port);
  if (listener == kNoSocket) return;
  for (;;) {
    const LoopbackSocket client = AcceptOne(listener);
    if (client == kNoSocket) {
      // The pause keeps a lasting accept failure from turning this loop into a busy spin.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    ServeConnection(client, answer);
    CloseSocket(client);
  }
}

}  // namespace virtual_common
