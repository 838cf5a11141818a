#include "transport/policy_responder.h"

#include <string>
#include <string_view>

namespace vantrel::transport {
namespace {

constexpr std::string_view kMarker = "<policy-file-request/>";
// The policy text and its terminating zero byte: 90 bytes on the wire.
constexpr char kPolicy[] =
    "<cross-domain-policy> <allow-access-from domain=\"*\" to-ports=\"*\"/></cross-domain-policy> ";
static_assert(sizeof kPolicy == 90);
constexpr std::size_t kMaxRequestBytes = 1024;
constexpr int kBacklog = 255;

// A request is what arrived up to the first zero byte, never past 1024 bytes. It is whole once it
// holds the marker; it can never be once a zero byte or the 1024th byte has come without it.
std::size_t PolicyRequestLength(std::string_view bytes, std::size_t max_bytes) {
  const std::string_view window = bytes.substr(0, max_bytes);
  const std::string_view text = window.substr(0, window.find('\0'));
  if (const std::size_t at = text.find(kMarker); at != std::string_view::npos) return at + kMarker.size();
  return text.size() < window.size() || window.size() == max_bytes ? kRequestRefused : 0;
}

}  // namespace

PolicyResponder::PolicyResponder(PolicyLimits limits, OtherUsers other_users)
    : other_users_(other_users),
      acceptor_(RequestRules{kMaxRequestBytes, static_cast<int>(limits.quiet.count()), limits.max_waiting,
                             &PolicyRequestLength, static_cast<int>(limits.quiet.count())},
                [this](platform::OwnedSocket& socket, std::string&, std::string&) { return Answer(socket); }) {}

bool PolicyResponder::Open(std::uint16_t port, std::chrono::milliseconds retry) {
  opener_.emplace(port, kBacklog, "the cross-domain policy is not served", retry);
  listener_.reset(opener_->TryOnce());
  port_ = port != 0 ? port : platform::BoundPort(listener_.get());
  return static_cast<bool>(listener_);
}

bool PolicyResponder::Start() {
  if (!opener_) Open();
  return acceptor_.Start(std::move(listener_), &*opener_);
}

// On the accepting thread. The reply fits the empty send buffer of a new connection, so it never
// waits on the peer; another user's program is closed unanswered.
bool PolicyResponder::Answer(platform::OwnedSocket& socket) const {
  if (CheckPeer(socket.get(), other_users_) == PeerVerdict::Serve) platform::SendAll(socket.get(), kPolicy, sizeof kPolicy);
  socket.reset();
  return true;
}

}  // namespace vantrel::transport
