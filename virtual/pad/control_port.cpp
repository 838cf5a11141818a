/*
 * Serves one loopback client at a time, passing each complete line to run and sending its result
 * back as it is, so run supplies any line ending itself.
 */
#include "control_port.h"

#include <chrono>
#include <thread>

#include "host.h"

namespace pad_virtual {

void ServeControlPort(int port, CommandRunner run) {
  const HostSocket listener = ListenLoopback(port);
  if (listener == kNoSocket) return;
  for (;;) {
    const HostSocket client = AcceptOne(listener);
    if (client == kNoSocket) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    std::string pending;
    char chunk[4096];
    for (;;) {
      const int n = ReceiveSome(client, chunk, sizeof chunk);
      if (n <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(n));
      std::size_t end;
      // Carries a failed send out of the inner loop; without it the outer loop would go back to
      // receiving on a broken connection.
      bool ok = true;
      while (ok && (end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ok = SendText(client, run(line));
      }
      if (!ok) break;
    }
    CloseSocket(client);
  }
}

}  // namespace pad_virtual
