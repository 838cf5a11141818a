#include "transport/listener.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "common/log.h"
#include "platform/net.h"
#include "transport/accept_loop.h"
#include "transport/client.h"
#include "transport/handshake.h"
#include "transport/http_responder.h"
#include "transport/open_clients.h"
#include "transport/origin.h"
#include "transport/origin_policy.h"
#include "transport/registry.h"
#include "transport/session.h"

namespace vantrel::transport {
namespace {

constexpr std::uint16_t kWebSocketPort = 12001;
constexpr int kBacklog = 255;
// A client gets this long from its first byte to send its opening request whole.
constexpr int kRequestTimeoutMs = 5000;
// A connection may stay silent this long: a browser opens it, then holds it while it asks its user
// whether the page may reach this computer, and sends the request once the user allows it.
constexpr int kSilentConnectionMs = 5 * 60 * 1000;
// Lines a minute about connections that ended without a request; the rest are counted in one line.
constexpr int kEndedLinesPerMinute = 20;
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

// "admitted https://counter.example as /pc": which page came in, beside the refusals' lines.
void LogAdmittedPage(std::string_view request, const Roles& roles) {
  const auto origin = HeaderValue(request, "Origin");
  const std::string role = roles.pc && roles.sign ? "/pc and /sign"
                           : roles.pc              ? "/pc"
                           : roles.sign            ? "/sign"
                                                   : "no role";
  WriteLog("page", "admitted " + (origin ? Printable(*origin) : std::string("a program (no Origin)")) + " as " + role);
}

// Answers one whole opening request, files the client by its role and starts its receiving thread.
// `rest` holds the frames the page sent right behind its request; `slot` is this serving's place.
void ServeConnection(platform::Socket socket, std::string request, std::string rest, ConnectionSlot slot) {
  auto client = std::make_shared<Client>(socket);
  if (!AsksForWebSocket(request)) return ServeHttpRequest(socket, request);  // a browser asking for the kit
  const auto key = HeaderValue(request, "Sec-WebSocket-Key");
  if (!key) return;  // dropping the client closes the socket
  if (!HostIsLoopback(request)) {
    platform::SendAll(socket, kForbiddenResponse.data(), kForbiddenResponse.size());
    return;
  }
  const Roles roles = RolesOf(RequestTarget(request));
  // Which pages may use the devices; may wait here for the user's answer, never under the filing lock.
  if (!AdmitPage(request, roles, client)) {
    platform::SendAll(socket, kForbiddenResponse.data(), kForbiddenResponse.size());
    return;
  }
  ConnectionSlot place = AdmitClient(client, roles.pc || roles.sign, kMaxConnections);
  if (!place) return;  // no room for a client of no role
  LogAdmittedPage(request, roles);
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

std::string_view WhyEnded(EndedWithoutRequest why) {
  switch (why) {
    case EndedWithoutRequest::ClosedByPeer:
      return "closed by the other side (a browser that blocked the page, or a program)";
    case EndedWithoutRequest::Silent:
      return "nothing arrived";
    case EndedWithoutRequest::TooSlow:
      return "the request did not arrive whole in time";
    case EndedWithoutRequest::NotARequest:
      return "not an opening request, or too long";
    case EndedWithoutRequest::PushedOut:
      return "closed to make room for a newer connection";
    case EndedWithoutRequest::Busy:
      return "not served in time: too many requests at once";
  }
  return "";
}

// On the accepting thread: one line per connection that ended without a request, so the log tells
// "the browser stopped it" from "the service refused it"; a crowd of them is counted, not listed.
void OnEndedWithoutRequest(EndedWithoutRequest why, std::size_t bytes, long long open_ms) {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point minute_start{};
  static int lines = 0;
  static int unlisted = 0;
  const auto now = Clock::now();
  if (now - minute_start >= std::chrono::minutes(1)) {
    if (unlisted > 0) WriteLog("connection", std::to_string(unlisted) + " more connection(s) ended without a request");
    minute_start = now;
    lines = 0;
    unlisted = 0;
  }
  if (++lines > kEndedLinesPerMinute) {
    ++unlisted;
    return;
  }
  WriteLog("connection", "ended without a request after " + std::to_string(open_ms / 1000) + "." +
                             std::to_string(open_ms % 1000 / 100) + " s, " + std::to_string(bytes) +
                             " byte(s) received: " + std::string(WhyEnded(why)));
}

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
  g_listener = platform::ListenLoopback(kWebSocketPort, kBacklog);
  if (g_listener == platform::kNoSocket) WriteLog("error: ", "port 12001 cannot be opened: no page can connect");
  return g_listener != platform::kNoSocket;
}

void WebSocketAcceptThread() {
  AcceptAndReadRequests(g_listener,
                        {kMaxOpeningRequestBytes, kRequestTimeoutMs, kMaxWaitingRequests, &OpeningRequestLength,
                         kSilentConnectionMs, &OnEndedWithoutRequest},
                        &OnOpeningRequest);
}

}  // namespace vantrel::transport
