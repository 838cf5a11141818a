#include "transport/listener.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/net.h"
#include "platform/process.h"
#include "screen/pc_connection.h"
#include "shell/log.h"
#include "transport/accept_loop.h"
#include "transport/client.h"
#include "transport/handshake.h"
#include "transport/http_responder.h"
#include "transport/origin_policy.h"
#include "transport/registry.h"
#include "transport/session.h"

namespace vantrel::transport {
namespace {

constexpr std::uint16_t kWebSocketPort = 12001;
constexpr int kBacklog = 255;
// A page's opening request is a few hundred bytes; a client gets this long and this much room to
// send it whole, so a silent or slow one can hold up nobody.
constexpr std::size_t kMaxRequestBytes = 16 * 1024;
constexpr int kRequestTimeoutMs = 5000;
// Handshakes in progress at once, and connections open at once (each keeps a thread); connections
// beyond either are turned away at once. A counter uses one or two pages; the bound keeps a local
// program that opens connections without end from taking every thread the 32-bit build can have.
constexpr int kMaxPendingHandshakes = 64;
constexpr int kMaxConnections = 128;

platform::Socket g_listener = platform::kNoSocket;  // set once at start-up, before the thread

// Filing a client and the "/pc" connection hook run for one connection at a time, in the order
// the handshakes finish.
std::mutex& FilingLock() {
  static std::mutex lock;
  return lock;
}

// Reads the opening request up to its blank line. Whatever follows it (frames a page sent at
// once) is handed back in `rest`. False when the request is too long, too slow or cut short.
bool ReadRequest(platform::Socket socket, std::string& request, std::string& rest) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
  char chunk[2048];
  for (;;) {
    const std::size_t end = request.find("\r\n\r\n");
    if (end != std::string::npos) {
      rest = request.substr(end + 4);
      request.resize(end + 4);
      return true;
    }
    if (request.size() > kMaxRequestBytes) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int n = platform::Receive(socket, chunk, sizeof chunk, static_cast<int>(left.count()));
    if (n <= 0) return false;
    request.append(chunk, static_cast<std::size_t>(n));
  }
}

void ServeConnection(platform::Socket socket, ConnectionSlot slot) {
  auto client = std::make_shared<Client>(socket);
  std::string request, rest;
  if (!ReadRequest(socket, request, rest)) return;  // dropping the client closes the socket
  if (!AsksForWebSocket(request)) return ServeHttpRequest(socket, request);  // a browser asking for the kit
  const auto key = HeaderValue(request, "Sec-WebSocket-Key");
  if (!key) return;
  if (!HostIsLoopback(request)) {
    platform::SendAll(socket, kForbiddenResponse.data(), kForbiddenResponse.size());
    return;
  }
  const Roles roles = RolesOf(RequestTarget(request));
  // Which pages may use the devices; may wait here for the user's answer.
  if (!AdmitPage(request, roles, client)) {
    platform::SendAll(socket, kForbiddenResponse.data(), kForbiddenResponse.size());
    return;
  }
  const std::string response = BuildHandshakeResponse(*key);
  platform::SendAll(socket, response.data(), response.size());

  if (!roles.pc && !roles.sign) {
    if (!StartDetached([client, slot] { IdleClientThread(client); })) client->Close();
    return;
  }
  std::unique_lock filing(FilingLock());
  if (roles.pc) {
    SetPcClient(client);
    FileClient("pc", client);
  }
  if (roles.sign) {
    SetSignClient(client);
    FileClient("sign", client);
  }
  // One receiving thread serves a client, whatever roles it has. Without one, the client is closed:
  // it stays filed, and sends to it do nothing, until the next page takes its place.
  if (!StartDetached([client, slot, rest = std::move(rest)] { ClientReceiveThread(client, rest); })) client->Close();
  if (roles.pc) screen::OnPcClientConnected();
}

}  // namespace

bool OpenWebSocketListener() {
  g_listener = platform::ListenLoopback(kWebSocketPort, kBacklog);
  if (g_listener == platform::kNoSocket) WriteLog("error: ", "port 12001 cannot be opened: no page can connect");
  return g_listener != platform::kNoSocket;
}

void WebSocketAcceptThread() {
  AcceptForever(g_listener, {kMaxPendingHandshakes, kMaxConnections}, &ServeConnection);
}

}  // namespace vantrel::transport
