#include "transport/accept_loop.h"

#include <algorithm>
#include <chrono>
#include <list>
#include <new>
#include <vector>

#include "platform/process.h"
#include "platform/thread.h"

namespace vantrel::transport {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFirstBackoffMs = 50;
constexpr int kMaxBackoffMs = 5000;
constexpr int kReadChunk = 4096;
// How often a whole request that could not be handed on yet is offered again.
constexpr int kOfferAgainMs = 10;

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
  RequestReader(platform::Socket listener, const RequestRules& rules, const RequestHandler& on_request)
      : listener_(listener), rules_(rules), on_request_(on_request) {}

  [[noreturn]] void Run() {
    for (;;) {
      DropExpired();
      const bool holding = OfferWhole();
      const bool watch_listener = listener_ != platform::kNoSocket && Clock::now() >= accept_again_at_;
      sockets_.clear();
      polled_.clear();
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
      // Read first, accept after, so the entries polled are all still there.
      const std::size_t first = watch_listener ? 1 : 0;
      for (std::size_t i = 0; i < polled_.size(); ++i) {
        if (readable_[first + i]) ReadFrom(polled_[i]);
      }
      if (watch_listener && readable_[0]) AcceptOne();
    }
  }

 private:
  void AcceptOne() {
    platform::OwnedSocket socket(platform::Accept(listener_));
    if (!socket) {
      // Most likely out of handles: the oldest waiting connection makes room for the next one.
      if (!waiting_.empty()) {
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

void AcceptAndReadRequests(platform::Socket listener, const RequestRules& rules, const RequestHandler& on_request) {
  // One more than the waiting connections must fit one wait: the listener itself.
  RequestRules bounded = rules;
  bounded.max_waiting = std::clamp<std::size_t>(rules.max_waiting, 1, platform::kMaxWaitSockets - 1);
  RequestReader(listener, bounded, on_request).Run();
}

}  // namespace vantrel::transport
