#pragma once
// TCP stream sockets on the loopback interface (Windows Sockets / BSD sockets).
#include <cstddef>
#include <cstdint>

namespace vantrel::platform {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// Starts the socket library once per process (Windows Sockets 1.1); true when ready.
bool NetStartup();

// A listening IPv4 socket on 127.0.0.1:port; kNoSocket when socket, bind or listen fails, with
// the system's error number in `system_error` when given (see platform/system_error.h).
Socket ListenLoopback(std::uint16_t port, int backlog, int* system_error = nullptr);

// Whether a listener failed with `system_error` because the port is closed to this user for as
// long as the process runs (on Linux a port below 1024 without root), not because another
// program holds it (on Windows an exclusive holder gives "access denied": that one goes away).
bool PortClosedToThisUser(int system_error);

// The port a socket is bound to; 0 when it cannot be told.
std::uint16_t BoundPort(Socket socket);

// A connection to 127.0.0.1:port; kNoSocket on failure.
Socket ConnectLoopback(std::uint16_t port);

// Waits for the next connection, which sends without delay (TCP_NODELAY); kNoSocket on failure,
// with the system's error number in `system_error` when given.
Socket Accept(Socket listener, int* system_error = nullptr);

// What an accept that failed with `system_error` means for the accepting thread.
enum class AcceptFailure {
  OutOfHandles,  // the process or the system has no handle left for the connection
  PeerGone,      // the connection was reset before it was taken: nothing to do
  Other,
};
AcceptFailure ClassifyAcceptFailure(int system_error);

// Raises the process's soft limit of open handles to its hard limit where the system has one
// (Linux); returns the limit in force, or 0 where the system sets none the process can read.
std::size_t RaiseOpenHandleLimit();

// The most sockets one WaitReadable call watches.
inline constexpr std::size_t kMaxWaitSockets = 4000;
// Waits until one or more of `sockets` has something to read (bytes, an ended connection, or a
// connection to accept), at most timeout_ms (negative: no limit). `readable[i]` is set to 1 for
// each such socket and 0 for the others. Returns how many are readable, 0 when the time ran out,
// -1 on failure (count above kMaxWaitSockets included).
int WaitReadable(const Socket* sockets, std::size_t count, unsigned char* readable, int timeout_ms);

enum : int { kReceiveClosed = 0, kReceiveError = -1, kReceiveTimeout = -2 };
// Receives up to `capacity` bytes, waiting at most timeout_ms (negative: no limit).
// Returns the byte count, or kReceiveClosed / kReceiveError / kReceiveTimeout.
int Receive(Socket socket, char* buffer, int capacity, int timeout_ms);

// Sends all bytes; a peer that does not take them within the send timeout fails the send.
bool SendAll(Socket socket, const char* data, std::size_t length);
// Sends `head` then `body` in one call where the system allows, so a small head does not go out
// as a packet of its own ahead of the body; same failure rule as SendAll.
bool SendAll(Socket socket, const char* head, std::size_t head_length, const char* body, std::size_t body_length);
void SetSendTimeout(Socket socket, int timeout_ms);

// Ends both directions (waking a thread blocked in Receive) without releasing the handle.
void Shutdown(Socket socket);
void Close(Socket socket);

// A socket handle with one owner, closed when its owner goes; moved, never copied, so the
// handle is released exactly once.
class OwnedSocket {
 public:
  OwnedSocket() = default;
  explicit OwnedSocket(Socket socket) : socket_(socket) {}
  ~OwnedSocket() { reset(); }
  OwnedSocket(OwnedSocket&& other) noexcept : socket_(other.release()) {}
  OwnedSocket& operator=(OwnedSocket&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  OwnedSocket(const OwnedSocket&) = delete;
  OwnedSocket& operator=(const OwnedSocket&) = delete;

  Socket get() const { return socket_; }
  explicit operator bool() const { return socket_ != kNoSocket; }
  // Gives the handle up without closing it.
  Socket release() {
    const Socket socket = socket_;
    socket_ = kNoSocket;
    return socket;
  }
  // Closes the handle held, if any, and holds `socket` instead.
  void reset(Socket socket = kNoSocket) {
    if (socket_ != kNoSocket) Close(socket_);
    socket_ = socket;
  }

 private:
  Socket socket_ = kNoSocket;
};

}  // namespace vantrel::platform
