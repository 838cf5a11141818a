#include "transport/listener.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "common/log.h"
#include "platform/net.h"
#include "transport/accept_loop.h"
#include "transport/client.h"
#include "transport/handshake.h"
#include "transport/open_clients.h"
#include "transport/port_problem.h"
#include "transport/registry.h"
#include "transport/session.h"

namespace vantrel::transport {
namespace {

constexpr std::uint16_t kWebSocketPort = 12001;
constexpr int kBacklog = 255;
// A client gets this long from its connection to send its opening request whole.
constexpr int kRequestTimeoutMs = 5000;
// Opening requests being read at once. Each costs its bytes only, so a crowd of silent or slow
// clients takes no place a page needs; beyond this the oldest makes room for the newest.
constexpr std::size_t kMaxWaitingRequests = 2000;
// Whole requests being answered at once, each on a short-lived thread of its own; more wait, whole,
// on the accepting thread.
constexpr int kMaxServedAtOnce = 64;
// Connections open at once; each keeps a thread. The bound keeps a local program that opens
// connections without end from taking every thread the 32-bit build can have; at the bound the
// newest page wins (see AdmitClient).
constexpr std::size_t kMaxConnections = 128;

// Both set once at start-up, before the accepting thread.
platform::Socket g_listener = platform::kNoSocket;
PageHooks g_hooks;

// Answering a page, setting its role and filing it happen together, so roles follow the order in
// which pages were answered. Nothing that can wait runs under it.
std::mutex& FilingLock() {
  static std::mutex lock;
  return lock;
}

// The origin the connected "/pc" page was admitted with, for its "/sign" page.
std::optional<std::string> ConnectedPcOrigin() {
  const ClientRef pc = PcClient();
  if (!pc || pc->closed()) return std::nullopt;
  return pc->admitted_origin();
}

// Asks the admission hook whether the page may connect, and keeps the origin it was admitted with.
bool AdmitPage(std::string_view request, const Roles& roles, Client& client) {
  if (!g_hooks.admit) return true;
  const PageRequest page{HeaderValue(request, "Origin"), roles.pc, roles.sign,
                         roles.sign ? ConnectedPcOrigin() : std::nullopt};
  const std::optional<std::string> origin = g_hooks.admit(page);
  if (!origin) return false;
  client.set_admitted_origin(*origin);
  return true;
}

// A plain HTTP request gets its whole answer, then the connection's sending side is ended; the
// socket is closed when its client goes.
void AnswerHttp(platform::Socket socket, std::string_view request) {
  if (!g_hooks.answer_http) return;
  const std::string response = g_hooks.answer_http(request);
  platform::SendAll(socket, response.data(), response.size());
  platform::Shutdown(socket);
}

// Answers one whole opening request, files the client by its role and starts its receiving thread.
// `rest` holds the frames the page sent right behind its request; `slot` is this serving's place.
void ServeConnection(platform::Socket socket, std::string request, std::string rest, ConnectionSlot slot) {
  auto client = std::make_shared<Client>(socket);
  if (!AsksForWebSocket(request)) return AnswerHttp(socket, request);  // a browser asking for the kit
  const auto key = HeaderValue(request, "Sec-WebSocket-Key");
  if (!key) return;  // dropping the client closes the socket
  if (!HostIsLoopback(request)) {
    platform::SendAll(socket, kForbiddenResponse.data(), kForbiddenResponse.size());
    return;
  }
  const Roles roles = RolesOf(RequestTarget(request));
  // Which pages may use the devices; may wait here for the user's answer, never under the filing lock.
  if (!AdmitPage(request, roles, *client)) {
    platform::SendAll(socket, kForbiddenResponse.data(), kForbiddenResponse.size());
    return;
  }
  ConnectionSlot place = AdmitClient(client, roles.pc || roles.sign, kMaxConnections);
  if (!place) return;  // no room for a client of no role
  slot.reset();  // the serving is done; the connection's own place is what it holds from here
  const std::string response = BuildHandshakeResponse(*key);
  if (!roles.pc && !roles.sign) {
    platform::SendAll(socket, response.data(), response.size());
    if (!StartDetached([client, place] { IdleClientThread(client); })) client->Close();
    return;
  }
  // The answer goes out under the filing lock, so pages take their roles in the order they were
  // answered; a new connection's empty send buffer takes it at once.
  std::uint64_t filing = 0;
  {
    std::lock_guard filing_guard(FilingLock());
    platform::SendAll(socket, response.data(), response.size());
    if (roles.pc) {
      SetPcClient(client);
      filing = FileClient("pc", client);
    }
    if (roles.sign) {
      SetSignClient(client);
      filing = FileClient("sign", client);
    }
  }
  // One receiving thread serves a client, whatever roles it has. For a "/pc" page it first runs
  // the connection hook (monitors and pad), so the hook keeps its place before the page's own
  // commands and a slow monitor scan holds up this page alone. Without a thread the client is
  // closed: it stays filed, and sends to it do nothing, until the next page takes its place.
  if (!StartDetached([client, place, filing, rest = std::move(rest), pc = roles.pc] {
        ClientReceiveThread(client, filing, rest, pc, g_hooks);
      })) {
    client->Close();
  }
}

std::atomic<int> g_served_at_once{0};

// On the accepting thread: hands a whole request to a thread of its own, or leaves it waiting
// while as many are being served as may be at once.
bool OnOpeningRequest(platform::Socket socket, std::string& request, std::string& rest) {
  if (g_served_at_once >= kMaxServedAtOnce) return false;
  ++g_served_at_once;
  bool started = false;
  try {
    ConnectionSlot slot(nullptr, [](void*) { --g_served_at_once; });  // on failure, calls the deleter
    started = StartDetached([socket, request = std::move(request), rest = std::move(rest), slot]() mutable {
      ServeConnection(socket, std::move(request), std::move(rest), std::move(slot));
    });
  } catch (const std::bad_alloc&) {  // the place, if made, was given back by its deleter
  }
  if (!started) platform::Close(socket);  // no thread to be had: this connection is dropped
  return true;
}

}  // namespace

bool OpenWebSocketListener(PageHooks hooks) {
  g_hooks = std::move(hooks);
  int error = 0;
  g_listener = platform::ListenLoopback(kWebSocketPort, kBacklog, &error);
  if (g_listener == platform::kNoSocket) WriteLog("error: ", PortProblem(kWebSocketPort, error) + "; no page can connect");
  return g_listener != platform::kNoSocket;
}

void WebSocketAcceptThread() {
  AcceptAndReadRequests(g_listener,
                        {kMaxOpeningRequestBytes, kRequestTimeoutMs, kMaxWaitingRequests, &OpeningRequestLength},
                        &OnOpeningRequest);
}

}  // namespace vantrel::transport
