#include "transport/policy_responder.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/log.h"
#include "platform/net.h"
#include "transport/accept_loop.h"
#include "transport/port_opener.h"

namespace vantrel::transport {
namespace {

constexpr std::uint16_t kPolicyPort = 843;
constexpr std::string_view kMarker = "<policy-file-request/>";
// The policy text and its terminating zero byte: 90 bytes on the wire.
constexpr char kPolicy[] =
    "<cross-domain-policy> <allow-access-from domain=\"*\" to-ports=\"*\"/></cross-domain-policy> ";
static_assert(sizeof kPolicy == 90);
constexpr std::size_t kMaxRequestBytes = 1024;
constexpr int kQuietPeerMs = 3000;
// Requests being read at once; they cost a few bytes each, not a thread.
constexpr std::size_t kMaxWaiting = 2000;

platform::Socket g_policy_listener = platform::kNoSocket;
// Tried once by start-up, then by the accepting thread alone.
PortOpener g_policy_opener(kPolicyPort, 255, "the cross-domain policy is not served");

// A request is what arrived up to the first zero byte, never past 1024 bytes. It is whole once it
// holds the marker; it can never be once a zero byte or the 1024th byte has come without it.
std::size_t PolicyRequestLength(std::string_view bytes, std::size_t max_bytes) {
  const std::string_view window = bytes.substr(0, max_bytes);
  const std::string_view text = window.substr(0, window.find('\0'));
  if (const std::size_t at = text.find(kMarker); at != std::string_view::npos) return at + kMarker.size();
  return text.size() < window.size() || window.size() == max_bytes ? kRequestRefused : 0;
}

// The reply fits the empty send buffer of a new connection, so it never waits on the peer.
bool AnswerPolicyRequest(platform::OwnedSocket& socket, std::string&, std::string&) {
  platform::SendAll(socket.get(), kPolicy, sizeof kPolicy);
  socket.reset();
  return true;
}

}  // namespace

bool OpenPolicyListener() {
  g_policy_listener = g_policy_opener.TryOnce();
  return g_policy_listener != platform::kNoSocket;
}

void PolicyAcceptThread() {
  if (g_policy_listener == platform::kNoSocket) g_policy_listener = g_policy_opener.OpenWhenFree();
  if (g_policy_listener == platform::kNoSocket) return;
  AcceptAndReadRequests(g_policy_listener,
                        {kMaxRequestBytes, kQuietPeerMs, kMaxWaiting, &PolicyRequestLength, kQuietPeerMs},
                        &AnswerPolicyRequest);
}

}  // namespace vantrel::transport
