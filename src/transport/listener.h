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
#include "transport/port_opener.h"
#include "transport/registry.h"

namespace vantrel::transport {

inline constexpr std::uint16_t kWebSocketPort = 12001;

struct ServerLimits {
  // Connections open at once; each keeps a thread. The bound keeps a local program that opens
  // connections without end from taking every thread the 32-bit build can have; at the bound the
  // newest page wins (see OpenClients).
  std::size_t max_connections = 128;
};

class WebSocketServer {
 public:
  explicit WebSocketServer(PageHooks hooks, ServerLimits limits = {});
  // Closes every open client (1001) and waits for the threads serving them to end, which they do
  // once their pages answer the close, as browsers do, or their connections end.
  ~WebSocketServer();
  WebSocketServer(const WebSocketServer&) = delete;
  WebSocketServer& operator=(const WebSocketServer&) = delete;

  // Opens the listening socket on 127.0.0.1:port; false, logged with the cause and the program
  // that holds the port, when it cannot listen (yet: AcceptForever tries again).
  bool Open(std::uint16_t port = kWebSocketPort, std::chrono::milliseconds retry = kPortRetryInterval);

  // The accepting thread's procedure, after Open: when Open could not listen, it first tries the
  // port again every `retry` until it opens. Never returns once it listens, so a server whose
  // accepting thread serves lives as long as the process; returns at once, having served nobody,
  // when the port is closed to this user.
  void AcceptForever();

  // Answers one whole opening request of a connection, admits and files the client by its role and
  // starts its receiving thread; on the calling (handshake) thread. `rest` holds the frames the
  // page sent right behind its request; `slot` is this serving's place, if it holds one.
  void ServeConnection(ClientRef client, std::string request, std::string rest, ConnectionSlot slot = {});

  // Sends to the current "/pc" or "/sign" client; a no-op when there is none.
  void SendToPc(std::string_view text) const { registry_.SendToPc(text); }
  void SendToSign(std::string_view text) const { registry_.SendToSign(text); }

  const ClientRegistry& registry() const { return registry_; }

 private:
  bool OnOpeningRequest(platform::OwnedSocket& socket, std::string& request, std::string& rest);
  void AnswerHttp(Client& client, std::string_view request) const;
  bool AdmitPage(std::string_view request, const Roles& roles, Client& client) const;
  std::uint64_t AnswerAndFile(const ClientRef& client, const std::string& response, const Roles& roles);
  void StartReceiving(const ClientRef& client, ConnectionSlot place, std::uint64_t filing, std::string rest,
                      const Roles& roles);
  // Starts a thread of the server; false when the system has none to give.
  bool StartThread(std::function<void()> body);
  // Held by every thread the server starts; the destructor waits until none is held.
  ConnectionSlot ThreadMark();

  const PageHooks hooks_;
  std::optional<PortOpener> opener_;  // set by Open, then used by the accepting thread alone
  platform::OwnedSocket listener_;
  ClientRegistry registry_;
  OpenClients open_clients_;
  // Answering a page, setting its role and filing it happen together, so roles follow the order in
  // which pages were answered. Nothing that can wait runs under it.
  std::mutex filing_lock_;
  std::atomic<int> served_at_once_{0};
  EndedWithoutRequestLog ended_log_;  // used by the accepting thread alone

  std::mutex threads_lock_;  // guards threads_
  std::condition_variable threads_done_;
  int threads_ = 0;
};

}  // namespace vantrel::transport
