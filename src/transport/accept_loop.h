#pragma once
// The accepting threads of both listeners: each accepts its connections and reads their opening
// requests, all of them at once on that one thread, so a connection that is silent or slow costs
// memory, not a thread or a place another page needs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/net.h"

namespace vantrel::transport {

// Held by every thread that serves one connection; the connection's place is free again when the
// last copy goes.
using ConnectionSlot = std::shared_ptr<void>;

// What `request_length` says of bytes that can never become a whole request.
inline constexpr std::size_t kRequestRefused = SIZE_MAX;

// Why a connection was closed before its request was taken.
enum class EndedWithoutRequest {
  ClosedByPeer,  // it went away (a browser that blocked the page closes the connection it held)
  Silent,        // nothing arrived within `silent_ms`
  TooSlow,       // its first byte came, the whole request not within `deadline_ms`
  NotARequest,   // its bytes can never be a request (too long, or not one at all)
  PushedOut,     // the oldest, closed to make room for a newer connection
  Busy,          // whole, but not handed on within its deadline
};

struct RequestRules {
  std::size_t max_bytes;     // the most bytes a whole request may have
  int deadline_ms;           // how long a connection has, from its first byte, to send it whole
  std::size_t max_waiting;   // connections read at once; one more pushes out the oldest
  // The length of the whole request at the start of `bytes`; 0 while more is needed, or
  // kRequestRefused when no more bytes can make it whole (too long, or not a request).
  std::size_t (*request_length)(std::string_view bytes, std::size_t max_bytes);
  // How long a connection may stay silent after its accept (a browser holds one open while it
  // asks its user whether the page may reach this computer).
  int silent_ms;
  // Told of each connection closed without a request, with the bytes it had sent and how long it
  // was open; may be null. Runs on the accepting thread: it must not wait.
  std::function<void(EndedWithoutRequest why, std::size_t bytes, long long open_ms)> on_ended = {};
};

// Called on the accepting thread with a whole request and the bytes that arrived after it; it must
// not wait (it may start a thread). When it takes the request it moves the socket out and returns
// true; false, taking nothing, when it cannot take it yet: the request is then offered again
// shortly, until the connection's deadline.
using RequestHandler = std::function<bool(platform::OwnedSocket& socket, std::string& request, std::string& rest)>;

class PortOpener;

// The accepting thread of one listener. It waits on the listener, the connections being read and a
// wake-up of its own, so Stop ends it promptly. A connection that runs out of time (silent for
// `silent_ms`, or `deadline_ms` after its first byte), or whose bytes can never be a request, is
// closed; when `max_waiting` are being read, or the process has no handle left for a new
// connection, the oldest one being read is closed for the newest. Other failing accepts are logged
// by their cause (counted) and tried again a little later each time, up to a few seconds, so the
// thread never spins.
class RequestAcceptor {
 public:
  RequestAcceptor(RequestRules rules, RequestHandler on_request);
  // Stops the thread.
  ~RequestAcceptor();
  RequestAcceptor(const RequestAcceptor&) = delete;
  RequestAcceptor& operator=(const RequestAcceptor&) = delete;

  // Starts the accepting thread on `listener`; without one, the thread first tries `opener`'s port
  // every retry interval until it opens (and ends at once when the port is closed to this user).
  // False, with nothing started, when the system gives no thread or no wake-up.
  bool Start(platform::OwnedSocket listener, PortOpener* opener = nullptr);
  // Wakes the thread and waits for it to end (a bounded time: the handler never waits); the
  // listener and every connection being read are closed. Safe to call more than once.
  void Stop();
  // Whether the thread is accepting (the port is open and Stop has not been called).
  bool listening() const;

  // The most connections read at once that leave room, under the process's limit of open handles,
  // for the clients, the devices, the log and the device hosts.
  static std::size_t WaitingWithinHandles(std::size_t wanted, std::size_t handle_limit);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// Starts `run` on a detached thread; false, with nothing started, when the system has no thread
// to give (too many threads or too little address space) — the caller drops that connection.
bool StartDetached(std::function<void()> run);

}  // namespace vantrel::transport
