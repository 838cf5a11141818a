#include "transport/policy_responder.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>

#include "platform/net.h"
#include "shell/log.h"
#include "transport/accept_loop.h"

namespace vantrel::transport {
namespace {

constexpr std::uint16_t kPolicyPort = 843;
constexpr std::string_view kMarker = "<policy-file-request/>";
// The policy text and its terminating zero byte: 90 bytes on the wire.
constexpr char kPolicy[] =
    "<cross-domain-policy> <allow-access-from domain=\"*\" to-ports=\"*\"/></cross-domain-policy> ";
static_assert(sizeof kPolicy == 90);
constexpr int kQuietPeerMs = 3000;
constexpr int kMaxConcurrent = 32;

platform::Socket g_policy_listener = platform::kNoSocket;

// One request per connection: at most 1024 bytes, up to the first zero byte, within a few seconds.
// The connection is closed after the reply or when the peer goes quiet.
void AnswerPolicyRequest(platform::Socket socket, ConnectionSlot) {
  std::string request;
  char chunk[1024];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQuietPeerMs);
  while (request.size() < sizeof chunk && request.find('\0') == std::string::npos &&
         request.find(kMarker) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const int n = platform::Receive(socket, chunk, static_cast<int>(sizeof chunk - request.size()),
                                    static_cast<int>(left.count()));
    if (n <= 0) break;
    request.append(chunk, static_cast<std::size_t>(n));
  }
  const std::string_view text(request.data(), std::min(request.find('\0'), request.size()));
  if (text.find(kMarker) != std::string_view::npos) platform::SendAll(socket, kPolicy, sizeof kPolicy);
  platform::Close(socket);
}

}  // namespace

bool OpenPolicyListener() {
  g_policy_listener = platform::ListenLoopback(kPolicyPort, 255);
  if (g_policy_listener == platform::kNoSocket) {
    WriteLog("error: ", "port 843 cannot be opened: the cross-domain policy is not served");
  }
  return g_policy_listener != platform::kNoSocket;
}

void PolicyAcceptThread() {
  AcceptForever(g_policy_listener, {kMaxConcurrent, kMaxConcurrent}, &AnswerPolicyRequest);
}

}  // namespace vantrel::transport
