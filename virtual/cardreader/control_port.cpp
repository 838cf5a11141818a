/*
 * Runs a blocking line server on a loopback port: received text is gathered per connection and cut
 * at each newline, and every piece goes to the callback, whose result is sent back with a newline
 * added. A second client waits until the first one's connection ends.
 */
#include "control_port.h"

#include <chrono>
#include <thread>

#include "host.h"

namespace termb_virtual {

void ServeControlPort(int port, const std::function<std::string(std::string_view line)>& answer) {
  const ControlSocket listener = ListenLoopback(port);
  if (listener == kNoControlSocket) return;
  for (;;) {
    const ControlSocket client = AcceptOne(listener);
    if (client == kNoControlSocket) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    std::string pending;
    char chunk[4096];
    bool open = true;
    while (open) {
      const int n = ReceiveSome(client, chunk, sizeof chunk);
      if (n <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(n));
      for (auto end = pending.find('\n'); open && end != std::string::npos; end = pending.find('\n')) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A failed send clears open, which ends both loops, so lines still in pending are dropped
        // unanswered.
        open = SendText(client, answer(line) + "\n");
      }
    }
    CloseControlSocket(client);
  }
}

}  // namespace termb_virtual
