#include "transport/accept_loop.h"

#include <algorithm>
#include <chrono>
#include <list>
#include <new>
#include <vector>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "common/log.h"
#include "platform/loopback_pair.h"
#include "platform/process.h"
#include "platform/system_error.h"
#include "platform/thread.h"
#include "transport/port_opener.h"

namespace vantrel::transport {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFirstBackoffMs = 50;
constexpr int kMaxBackoffMs = 5000;
constexpr int kReadChunk = 4096;
// How often a whole request that could not be handed on yet is offered again.
constexpr int kOfferAgainMs = 10;
// How long Stop waits for the thread, which never waits on anything but its sockets.
constexpr auto kStopWithin = std::chrono::seconds(5);
// Handles kept, under the process's limit, for what is not a connection being read: the open
// clients and those being served, the devices, the log, the device hosts' channels. The two
// accepting threads share the rest.
constexpr std::size_t kHandlesKept = 512;
constexpr std::size_t kAcceptingThreads = 2;

struct Waiting {
  platform::OwnedSocket socket;
  Clock::time_point accepted;
  Clock::time_point deadline;  // for a silent connection, then from its first byte
  std::string bytes;  // the request itself once it is whole
  std::string rest;   // what came after a whole request
  bool whole = false;
};

class RequestReader {
 public:
  RequestReader(platform::Socket listener, platform::Socket wake, const std::atomic<bool>& stopping,
                const RequestRules& rules, const RequestHandler& on_request)
      : listener_(listener), wake_(wake), stopping_(stopping), rules_(rules), on_request_(on_request) {}

  // Until Stop; the connections still being read are closed on return.
  void Run() {
    while (!stopping_) {
      DropExpired();
      const bool holding = OfferWhole();
      const bool watch_listener = listener_ != platform::kNoSocket && Clock::now() >= accept_again_at_;
      sockets_.clear();
      polled_.clear();
      sockets_.push_back(wake_);
      if (watch_listener) sockets_.push_back(listener_);
      for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->whole) continue;  // nothing more is read of a whole request
        sockets_.push_back(it->socket.get());
        polled_.push_back(it);
      }
      readable_.assign(sockets_.size(), 0);
      const int next_wake_ms = NextWakeMs();  // a look at every deadline: once a round
      const int wake_ms = holding ? std::min(next_wake_ms < 0 ? kOfferAgainMs : next_wake_ms, kOfferAgainMs) : next_wake_ms;
      const int ready = platform::WaitReadable(sockets_.data(), sockets_.size(), readable_.data(), wake_ms);
      if (ready <= 0) {
        if (ready < 0) platform::SleepMs(kFirstBackoffMs);  // never spin on a failing wait
        continue;
      }
      if (readable_[0]) {  // woken: by Stop
        char drained[16];
        platform::Receive(wake_, drained, sizeof drained, 0);
        continue;
      }
      // Read first, accept after, so the entries polled are all still there.
      const std::size_t first = watch_listener ? 2 : 1;
      for (std::size_t i = 0; i < polled_.size(); ++i) {
        if (readable_[first + i]) ReadFrom(polled_[i]);
      }
      if (watch_listener && readable_[1]) AcceptOne();
    }
  }

 private:
  void AcceptOne() {
    int error = 0;
    platform::OwnedSocket socket(platform::Accept(listener_, &error));
    if (!socket) {
      const platform::AcceptFailure failure = platform::ClassifyAcceptFailure(error);
      if (failure == platform::AcceptFailure::PeerGone) return;  // reset before it was taken
      WriteRepeatedLog("connection", "a connection could not be accepted: " + platform::SystemErrorText(error));
      // Out of handles: the oldest waiting connection makes room for the next one.
      if (failure == platform::AcceptFailure::OutOfHandles && !waiting_.empty()) {
        DropOldest();
        return;
      }
      accept_again_at_ = Clock::now() + std::chrono::milliseconds(backoff_ms_);
      backoff_ms_ = std::min(backoff_ms_ * 2, kMaxBackoffMs);
      return;
    }
    backoff_ms_ = kFirstBackoffMs;
    if (waiting_.size() >= rules_.max_waiting) DropOldest();
    Waiting waiting;
    waiting.socket = std::move(socket);
    waiting.accepted = Clock::now();
    waiting.deadline = waiting.accepted + std::chrono::milliseconds(rules_.silent_ms);
    waiting_.push_back(std::move(waiting));
  }

  void ReadFrom(std::list<Waiting>::iterator it) {
    char chunk[kReadChunk];
    const int n = platform::Receive(it->socket.get(), chunk, sizeof chunk, 0);
    if (n == platform::kReceiveTimeout) return;
    if (n <= 0) {
      Drop(it, EndedWithoutRequest::ClosedByPeer);
      return;
    }
    try {
      if (it->bytes.empty()) it->deadline = Clock::now() + std::chrono::milliseconds(rules_.deadline_ms);
      it->bytes.append(chunk, static_cast<std::size_t>(n));
      const std::size_t length = rules_.request_length(it->bytes, rules_.max_bytes);
      if (length == kRequestRefused) {
        Drop(it, EndedWithoutRequest::NotARequest);
      } else if (length > 0) {
        it->rest = it->bytes.substr(length);
        it->bytes.resize(length);
        it->whole = true;
        if (on_request_(it->socket, it->bytes, it->rest)) waiting_.erase(it);
      }
    } catch (const std::bad_alloc&) {
      Drop(it, EndedWithoutRequest::NotARequest);
    }
  }

  // Offers the whole requests held back, oldest first, until one is not taken; true when some
  // are still held.
  bool OfferWhole() {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (!it->whole) {
        ++it;
      } else if (on_request_(it->socket, it->bytes, it->rest)) {
        it = waiting_.erase(it);
      } else {
        return true;
      }
    }
    return false;
  }

  std::list<Waiting>::iterator Drop(std::list<Waiting>::iterator it, EndedWithoutRequest why) {
    if (rules_.on_ended) {
      const auto open = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - it->accepted);
      rules_.on_ended(why, it->bytes.size(), open.count());
    }
    return waiting_.erase(it);  // closes it
  }

  void DropOldest() { Drop(waiting_.begin(), EndedWithoutRequest::PushedOut); }

  void DropExpired() {
    // A silent connection's deadline is far off, a started request's near, so any may expire.
    const auto now = Clock::now();
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (it->deadline > now) {
        ++it;
      } else {
        const auto why = it->whole ? EndedWithoutRequest::Busy
                         : it->bytes.empty() ? EndedWithoutRequest::Silent
                                             : EndedWithoutRequest::TooSlow;
        it = Drop(it, why);
      }
    }
  }

  int NextWakeMs() const {
    auto wake = Clock::time_point::max();
    for (const Waiting& waiting : waiting_) wake = std::min(wake, waiting.deadline);
    if (Clock::now() < accept_again_at_) wake = std::min(wake, accept_again_at_);
    if (wake == Clock::time_point::max()) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 60000));
  }

  const platform::Socket listener_;
  const platform::Socket wake_;
  const std::atomic<bool>& stopping_;
  const RequestRules rules_;
  const RequestHandler& on_request_;
  std::list<Waiting> waiting_;  // oldest first
  std::vector<platform::Socket> sockets_;
  std::vector<std::list<Waiting>::iterator> polled_;  // the entries behind sockets_, after the listener
  std::vector<unsigned char> readable_;
  Clock::time_point accept_again_at_{};
  int backoff_ms_ = kFirstBackoffMs;
};

}  // namespace

bool StartDetached(std::function<void()> run) { return platform::StartDetachedThread(std::move(run)); }

struct RequestAcceptor::Shared {
  RequestRules rules;
  RequestHandler on_request;
  platform::LoopbackPair wake;  // a byte sent on `connected` wakes the thread
  std::atomic<bool> stopping{false};
  std::atomic<bool> listening{false};
  std::mutex lock;
  std::condition_variable ended_signal;
  bool running = false;  // guarded by lock

  // The thread's body: the port first, when it is not open yet, then the requests.
  void Run(platform::OwnedSocket listener, PortOpener* opener) {
    if (!listener && opener) listener.reset(OpenWhenFree(*opener));
    if (listener) {
      listening = true;
      RequestReader(listener.get(), wake.accepted.get(), stopping, rules, on_request).Run();
      listening = false;
    }
    listener.reset();
    std::lock_guard guard(lock);
    running = false;
    ended_signal.notify_all();
  }

  // Tries the port every retry interval until it opens, Stop comes, or it is closed for good.
  platform::Socket OpenWhenFree(PortOpener& opener) {
    while (!stopping) {
      if (const platform::Socket socket = opener.TryOnce(); socket != platform::kNoSocket) return socket;
      if (opener.ClosedToThisUser()) break;
      const platform::Socket wake_socket = wake.accepted.get();
      unsigned char woken = 0;
      platform::WaitReadable(&wake_socket, 1, &woken, static_cast<int>(opener.retry().count()));
    }
    return platform::kNoSocket;
  }
};

RequestAcceptor::RequestAcceptor(RequestRules rules, RequestHandler on_request) : shared_(std::make_shared<Shared>()) {
  // One more than the waiting connections must fit one wait, and the wake-up: the listener itself.
  rules.max_waiting = std::clamp<std::size_t>(rules.max_waiting, 1, platform::kMaxWaitSockets - 2);
  shared_->rules = std::move(rules);
  shared_->on_request = std::move(on_request);
}

RequestAcceptor::~RequestAcceptor() { Stop(); }

std::size_t RequestAcceptor::WaitingWithinHandles(std::size_t wanted, std::size_t handle_limit) {
  if (handle_limit == 0) return wanted;  // the system sets no limit the process can read
  const std::size_t room = handle_limit > kHandlesKept ? (handle_limit - kHandlesKept) / kAcceptingThreads : 0;
  return std::clamp<std::size_t>(room, 1, wanted);
}

bool RequestAcceptor::Start(platform::OwnedSocket listener, PortOpener* opener) {
  // Raised before the accepting thread starts: a desktop's usual soft limit of 1,024 would make a
  // crowd of silent connections push out a page that waits on its user's answer.
  const std::size_t handle_limit = platform::RaiseOpenHandleLimit();
  const std::shared_ptr<Shared> shared = shared_;
  {
    std::lock_guard guard(shared->lock);
    if (shared->running) return true;
  }
  shared->rules.max_waiting = WaitingWithinHandles(shared->rules.max_waiting, handle_limit);
  shared->stopping = false;
  shared->wake = platform::ConnectLoopbackPair();
  if (!shared->wake.accepted) return false;
  {
    std::lock_guard guard(shared->lock);
    shared->running = true;
  }
  auto body = [shared, listener = std::make_shared<platform::OwnedSocket>(std::move(listener)), opener] {
    shared->Run(std::move(*listener), opener);
  };
  if (platform::StartDetachedThread(std::move(body))) return true;
  std::lock_guard guard(shared->lock);
  shared->running = false;
  return false;
}

void RequestAcceptor::Stop() {
  const std::shared_ptr<Shared> shared = shared_;
  shared->stopping = true;
  std::unique_lock guard(shared->lock);
  if (!shared->running) return;
  const char byte = 0;
  platform::SendAll(shared->wake.connected.get(), &byte, 1);
  if (!shared->ended_signal.wait_for(guard, kStopWithin, [&] { return !shared->running; })) {
    // The thread holds its own share of what it uses, so it may end later in safety.
    WriteLog("error: ", "an accepting thread did not end within 5 s of being stopped");
  }
}

bool RequestAcceptor::listening() const { return shared_->listening; }

}  // namespace vantrel::transport
