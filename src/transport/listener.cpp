#include "transport/listener.h"

#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "common/log.h"
#include "common/log_text.h"
#include "transport/session.h"

namespace vantrel::transport {
namespace {

constexpr int kBacklog = 255;

// "admitted https://counter.example as /pc": which page came in, beside the refusals' lines.
void LogAdmittedPage(const RequestHead& head, const Roles& roles) {
  const auto origin = PageOriginHeader(head);
  const std::string role = roles.pc && roles.sign ? "/pc and /sign"
                           : roles.pc              ? "/pc"
                           : roles.sign            ? "/sign"
                                                   : "no role";
  WriteRepeatedLog("page", "admitted " + (origin ? Printable(*origin) : std::string("a program (no Origin)")) + " as " + role);
}

std::string_view RefusalResponse(int status) {
  switch (status) {
    case 403:
      return kForbiddenResponse;
    case 426:
      return kUpgradeRequiredResponse;
    default:
      return kBadRequestResponse;
  }
}

}  // namespace

ServerCore::ServerCore(PageHooks hooks, ServerLimits limits, OtherUsers other_users)
    : limits_(limits),
      open_clients_(registry_, limits.max_connections),
      hooks_(std::move(hooks)),
      other_users_(other_users) {}

WebSocketServer::WebSocketServer(PageHooks hooks, ServerLimits limits, OtherUsers other_users)
    : core_(std::make_shared<ServerCore>(std::move(hooks), limits, other_users)),
      acceptor_(core_->Rules(), [core = core_](platform::OwnedSocket& socket, std::string& request, std::string& rest) {
        return core->OnOpeningRequest(socket, request, rest);
      }) {}

WebSocketServer::~WebSocketServer() {
  acceptor_.Stop();
  core_->open_clients_.CloseAll(kCloseGoingAway);
  core_->WaitForThreads(core_->limits_.threads_end_within);
}

bool ServerCore::WaitForThreads(std::chrono::milliseconds within) {
  std::unique_lock guard(threads_lock_);
  if (threads_done_.wait_for(guard, within, [this] { return threads_ == 0; })) return true;
  // They hold what they use; they end once their commands return or their pages' users answer.
  WriteLog("error: ", "the WebSocket server went while " + std::to_string(threads_) + " of its threads still run");
  return false;
}

RequestRules ServerCore::Rules() const {
  return RequestRules{limits_.max_request_bytes,
                      static_cast<int>(limits_.request_time.count()),
                      limits_.max_waiting,
                      &OpeningRequestLength,
                      static_cast<int>(limits_.silent.count()),
                      [](EndedWithoutRequest why, std::size_t, long long) { NoteEndedWithoutRequest(why); }};
}

bool WebSocketServer::Open(std::uint16_t port, std::chrono::milliseconds retry) {
  opener_.emplace(port, kBacklog, "no page can connect", retry);
  listener_.reset(opener_->TryOnce());
  port_ = port != 0 ? port : platform::BoundPort(listener_.get());
  return static_cast<bool>(listener_);
}

bool WebSocketServer::Start() {
  if (!opener_) Open();
  return acceptor_.Start(std::move(listener_), &*opener_);
}

void WebSocketServer::Stop() { acceptor_.Stop(); }

// A thread of this server: the server's end waits for it. What the body holds (clients, their
// places among the open connections) is let go before the thread counts as ended, since it
// reaches into the server.
bool ServerCore::StartThread(std::function<void()> body) {
  return StartDetached([body = std::move(body), mark = ThreadMark()]() mutable {
    body();
    body = nullptr;
  });
}

ConnectionSlot ServerCore::ThreadMark() {
  {
    std::lock_guard guard(threads_lock_);
    ++threads_;
  }
  return ConnectionSlot(nullptr, [self = shared_from_this()](void*) {
    std::lock_guard guard(self->threads_lock_);
    if (--self->threads_ == 0) self->threads_done_.notify_all();
  });
}

// A plain HTTP request gets its whole answer, then the connection's sending side is ended; the
// socket is closed when its client goes.
void ServerCore::AnswerHttp(Client& client, const RequestHead& head) const {
  if (!hooks_.answer_http) return;
  const std::string response = hooks_.answer_http(head);
  platform::SendAll(client.socket(), response.data(), response.size());
  platform::Shutdown(client.socket());
}

// Asks the admission hook whether the page may connect, and keeps the origin it was admitted with
// for its "/sign" page. The "/pc" page's origin counts for a "/sign" page only while that page is
// there: not once it has said goodbye, been closed, or its connection has ended.
bool ServerCore::AdmitPage(const RequestHead& head, const Roles& roles, Client& client) const {
  if (hooks_.admit) {
    std::optional<std::string> pc_origin;
    if (roles.sign) {
      // Under the filing lock: a "/pc" page that has been answered is filed, even when its
      // "/sign" page came as soon as the answer did.
      std::unique_lock filing_guard(filing_lock_);
      if (const ClientRef pc = registry_.PcClient(); pc && !pc->closed()) pc_origin = pc->admitted_origin();
    }
    const std::optional<std::string> origin =
        hooks_.admit(PageRequest{PageOriginHeader(head), roles.pc, roles.sign, pc_origin});
    if (!origin) return false;
    client.set_admitted_origin(*origin);
  }
  if (roles.sign && !roles.pc && hooks_.sign_goodbye) {
    const auto reach = hooks_.sign_goodbye(head.target, client.admitted_origin());
    if (!reach) return false;
    client.set_goodbye_ends_session(*reach == GoodbyeReach::Session);
  }
  return true;
}

// The answer goes out under the filing lock, so pages take their roles in the order they were
// answered; a new connection's empty send buffer takes it at once. Returns the client's filing.
std::uint64_t ServerCore::AnswerAndFile(const ClientRef& client, const std::string& response, const Roles& roles) {
  std::uint64_t filing = 0;
  std::lock_guard filing_guard(filing_lock_);
  platform::SendAll(client->socket(), response.data(), response.size());
  if (roles.pc) {
    registry_.SetPcClient(client);
    filing = registry_.FileClient("pc", client);
  }
  if (roles.sign) {
    registry_.SetSignClient(client);
    filing = registry_.FileClient("sign", client);
  }
  return filing;
}

// One receiving thread serves a client, whatever roles it has. For a "/pc" page it first runs the
// connection hook (monitors and pad), so the hook keeps its place before the page's own commands
// and a slow monitor scan holds up this page alone. Without a thread the client is closed: it
// stays filed, and sends to it do nothing, until the next page takes its place.
void ServerCore::StartReceiving(const ClientRef& client, ConnectionSlot place, std::uint64_t filing,
                                     std::string rest, const Roles& roles) {
  const bool started =
      StartThread([self = shared_from_this(), client, place, filing, rest = std::move(rest), pc = roles.pc] {
        ClientReceiveThread(client, filing, rest, pc, self->hooks_, self->registry_);
      });
  if (!started) client->Close();
}

void ServerCore::ServeConnection(ClientRef client, const RequestHead& head, std::string rest, ConnectionSlot slot) {
  // Only this user's programs, whatever they ask for: the kit's pages and the version document too.
  switch (CheckPeer(client->socket(), other_users_)) {
    case PeerVerdict::Serve:
      break;
    case PeerVerdict::Refuse:
      platform::SendAll(client->socket(), kForbiddenResponse.data(), kForbiddenResponse.size());
      return;
    case PeerVerdict::Drop:
      return;
  }
  if (!head.well_formed()) {
    WriteRepeatedLog("page", "refused a request (400): " + head.fault);
    // The kit answers it with its own headers, as any answer on this port.
    if (hooks_.answer_http) return AnswerHttp(*client, head);
    platform::SendAll(client->socket(), kBadRequestResponse.data(), kBadRequestResponse.size());
    return;
  }
  if (!AsksForWebSocket(head)) return AnswerHttp(*client, head);  // a browser asking for the kit
  if (const UpgradeVerdict verdict = CheckUpgrade(head); verdict.status != 101) {
    WriteRepeatedLog("page", "refused an opening request (" + std::to_string(verdict.status) + "): " + verdict.cause);
    const std::string_view response = RefusalResponse(verdict.status);
    platform::SendAll(client->socket(), response.data(), response.size());
    return;
  }
  const Roles roles = RolesOf(head.target);
  // Which pages may use the devices; may wait here for the user's answer, never under the filing lock.
  if (!AdmitPage(head, roles, *client)) {
    platform::SendAll(client->socket(), kForbiddenResponse.data(), kForbiddenResponse.size());
    return;
  }
  ConnectionSlot place = open_clients_.Admit(client, roles.pc || roles.sign);
  if (!place) {
    WriteRepeatedLog("page", "refused a program of no role (503): " + std::to_string(limits_.max_connections) +
                                 " connections are open and every one plays a role or is newer");
    platform::SendAll(client->socket(), kUnavailableResponse.data(), kUnavailableResponse.size());
    return;
  }
  LogAdmittedPage(head, roles);
  slot.reset();  // the serving is done; the connection's own place is what it holds from here
  const std::string response = BuildHandshakeResponse(*head.Value("Sec-WebSocket-Key"));
  if (!roles.pc && !roles.sign) {
    platform::SendAll(client->socket(), response.data(), response.size());
    if (!StartThread([client, place] { IdleClientThread(client); })) client->Close();
    return;
  }
  const std::uint64_t filing = AnswerAndFile(client, response, roles);
  StartReceiving(client, std::move(place), filing, std::move(rest), roles);
}

// On the accepting thread: hands a whole request to a thread of its own, or leaves it waiting
// while as many are being served as may be at once.
bool ServerCore::OnOpeningRequest(platform::OwnedSocket& socket, std::string& request, std::string& rest) {
  if (served_at_once_ >= limits_.max_served_at_once) return false;
  ++served_at_once_;
  try {
    ConnectionSlot slot(nullptr, [self = shared_from_this()](void*) { --self->served_at_once_; });  // on failure, calls the deleter
    auto client = std::make_shared<Client>(std::move(socket));
    // Without a thread to be had, the connection is dropped with the client.
    // Parsed once, here where its end was found; read by its serving thread from there on.
    StartThread([self = shared_from_this(), client, head = ParseRequestHead(request), rest = std::move(rest),
                 slot]() mutable { self->ServeConnection(std::move(client), head, std::move(rest), std::move(slot));
    });
  } catch (const std::bad_alloc&) {  // the place, if made, was given back by its deleter
    socket.reset();
  }
  return true;
}

}  // namespace vantrel::transport
