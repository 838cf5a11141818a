#pragma once
// One connected page. The client owns its socket: the handle is released only when the last
// reference goes, so a send after the page has gone is a safe no-op and can never reach a newer
// connection that the system gave the same handle.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/net.h"
#include "transport/frame.h"

namespace vantrel::transport {

class Client {
 public:
  explicit Client(platform::OwnedSocket socket);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends one unmasked frame; frames to one client never interleave. A peer that does not take
  // the bytes within the send timeout is dropped.
  void Send(Opcode opcode, std::string_view payload);
  void SendText(std::string_view text) { Send(kText, text); }

  // Says goodbye with a close frame (once) and ends the connection; the receiving thread then
  // finds it ended.
  void Close(std::uint16_t status = kCloseNormal);

  // Notes that the connection has ended without a goodbye (closed or reset by the page): the
  // client counts as closed from here on.
  void MarkEnded();

  bool closed() const { return closed_; }
  platform::Socket socket() const { return socket_.get(); }

  // The origin the page was admitted with (empty without an Origin header). Set once by its
  // handshake thread before the client is filed, so threads that find it filed read it unlocked.
  void set_admitted_origin(std::string origin) { admitted_origin_ = std::move(origin); }
  const std::string& admitted_origin() const { return admitted_origin_; }

  // Whether this page's goodbye ends the session (the page and pad steps and the clients filed
  // with it) or closes its own connection only. Set, like the origin, before the client is filed.
  void set_goodbye_ends_session(bool ends) { goodbye_ends_session_ = ends; }
  bool goodbye_ends_session() const { return goodbye_ends_session_; }

 private:
  void DropLocked();

  const platform::OwnedSocket socket_;
  std::mutex send_lock_;
  std::atomic<bool> closed_{false};
  std::string admitted_origin_;
  bool goodbye_ends_session_ = true;
};

using ClientRef = std::shared_ptr<Client>;

// How long a send may wait for a page that does not read before it is dropped.
inline constexpr int kSendTimeoutMs = 5000;

}  // namespace vantrel::transport
