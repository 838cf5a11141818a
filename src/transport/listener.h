#pragma once
// The WebSocket server on 127.0.0.1:12001: the listening socket, the accepting thread, the
// handshake, admission and filing of each connection by role, and the clients it serves. Start-up
// makes one for the process; tests make their own and hand it connections directly.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net.h"
#include "transport/accept_loop.h"
#include "transport/client.h"
#include "transport/ended_log.h"
#include "transport/handshake.h"
#include "transport/open_clients.h"
#include "transport/page_hooks.h"
#include "transport/peer_check.h"
#include "transport/port_opener.h"
#include "transport/registry.h"

namespace vantrel::transport {

inline constexpr std::uint16_t kWebSocketPort = 12001;

// The server's bounds; tests set short ones.
struct ServerLimits {
  // Connections open at once; each keeps a thread. The bound keeps a local program that opens
  // connections without end from taking every thread the 32-bit build can have; at the bound the
  // newest page wins (see OpenClients).
  std::size_t max_connections = 128;
  // How long a connection may stay silent: a browser opens it, then holds it while it asks its user
  // whether the page may reach this computer, and sends the request once the user allows it.
  std::chrono::milliseconds silent = std::chrono::minutes(5);
  // How long a client has, from its first byte, to send its opening request whole.
  std::chrono::milliseconds request_time = std::chrono::seconds(5);
  // The most bytes an opening request may have, its blank line included.
  std::size_t max_request_bytes = kMaxOpeningRequestBytes;
  // Opening requests being read at once. Each costs its bytes only, so a crowd of silent or slow
  // clients takes no place a page needs; beyond this the oldest makes room for the newest.
  std::size_t max_waiting = 2000;
  // Whole requests being answered at once, each on a short-lived thread of its own; more wait,
  // whole, on the accepting thread.
  int max_served_at_once = 64;
  // How long the server, when it goes, waits for the threads serving its clients before it says so
  // in the log (and waits on).
  std::chrono::milliseconds threads_end_within = std::chrono::seconds(10);
};

// What the server's threads use: they hold it, so a server that goes before the last of them
// (a command that does not return, a page whose user is still asked) leaves it to them.
class ServerCore : public std::enable_shared_from_this<ServerCore> {
 public:
  ServerCore(PageHooks hooks, ServerLimits limits, OtherUsers other_users);

  void ServeConnection(ClientRef client, const RequestHead& head, std::string rest, ConnectionSlot slot);
  // On the accepting thread: hands a whole request to a thread of its own, or leaves it waiting.
  bool OnOpeningRequest(platform::OwnedSocket& socket, std::string& request, std::string& rest);
  RequestRules Rules() const;
  // Waits up to `within` for every thread of the server to end; false when some still run.
  bool WaitForThreads(std::chrono::milliseconds within);

  const ServerLimits limits_;
  ClientRegistry registry_;
  OpenClients open_clients_;

 private:
  void AnswerHttp(Client& client, const RequestHead& head) const;
  bool AdmitPage(const RequestHead& head, const Roles& roles, Client& client) const;
  std::uint64_t AnswerAndFile(const ClientRef& client, const std::string& response, const Roles& roles);
  void StartReceiving(const ClientRef& client, ConnectionSlot place, std::uint64_t filing, std::string rest,
                      const Roles& roles);
  // Starts a thread of the server; false when the system has none to give.
  bool StartThread(std::function<void()> body);
  // Held by every thread the server starts, with the core itself.
  ConnectionSlot ThreadMark();

  const PageHooks hooks_;
  const OtherUsers other_users_;
  // Answering a page, setting its role and filing it happen together, so roles follow the order in
  // which pages were answered. Nothing that can wait runs under it.
  mutable std::mutex filing_lock_;
  std::atomic<int> served_at_once_{0};

  std::mutex threads_lock_;  // guards threads_
  std::condition_variable threads_done_;
  int threads_ = 0;
};

class WebSocketServer {
 public:
  explicit WebSocketServer(PageHooks hooks, ServerLimits limits = {}, OtherUsers other_users = OtherUsers::Refuse);
  // Stops accepting, closes every open client (1001) and waits for the threads serving them to
  // end, which they do once their pages answer the close, as browsers do, or their connections
  // end, and their commands return: at most `threads_end_within`, then it says in the log how many
  // still run and leaves what they use to them.
  ~WebSocketServer();
  WebSocketServer(const WebSocketServer&) = delete;
  WebSocketServer& operator=(const WebSocketServer&) = delete;

  // Opens the listening socket on 127.0.0.1:port; false, logged with the cause and the program
  // that holds the port, when it cannot listen (yet: the accepting thread tries again).
  bool Open(std::uint16_t port = kWebSocketPort, std::chrono::milliseconds retry = kPortRetryInterval);

  // Starts the accepting thread, after Open: when Open could not listen, it first tries the port
  // again every `retry` until it opens; it ends at once, having served nobody, when the port is
  // closed to this user. False when the system gives no thread.
  bool Start();
  // Ends the accepting thread promptly: no connection is accepted or read from here on, and those
  // being read are closed. The clients already served stay.
  void Stop();
  // The port asked for of Open (for port 0, the one the system gave).
  std::uint16_t port() const { return port_; }

  // Answers one whole opening request of a connection, admits and files the client by its role and
  // starts its receiving thread; on the calling (handshake) thread. `rest` holds the frames the
  // page sent right behind its request; `slot` is this serving's place, if it holds one.
  void ServeConnection(ClientRef client, const RequestHead& head, std::string rest, ConnectionSlot slot = {}) {
    core_->ServeConnection(std::move(client), head, std::move(rest), std::move(slot));
  }

  // Sends to the current "/pc" or "/sign" client; a no-op when there is none.
  void SendToPc(std::string_view text) const { core_->registry_.SendToPc(text); }
  void SendToSign(std::string_view text) const { core_->registry_.SendToSign(text); }

  const ClientRegistry& registry() const { return core_->registry_; }

 private:
  const std::shared_ptr<ServerCore> core_;
  std::optional<PortOpener> opener_;  // set by Open, then used by the accepting thread alone
  platform::OwnedSocket listener_;    // from Open until Start hands it to the accepting thread
  std::uint16_t port_ = 0;
  // Last: it is stopped first when the server goes, before what its handler reaches.
  RequestAcceptor acceptor_;
};

}  // namespace vantrel::transport
