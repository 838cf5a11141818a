#pragma once
// The socket between the service and its desktop companion, the same code at both ends: lines of
// fields (desktop_line.h) that arrive whole or not at all.
//
// Sending: a line goes out whole, or the peer is taken for dead. A send that fails, or that the
// send timeout cuts after part of a line (a peer that stopped reading), shuts the socket down both
// ways: no later line can be glued to half of an earlier one, and the reading side sees the end.
// Reading: a line longer than the channel carries is skipped up to its newline and said once,
// never parsed from its middle.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::desktop {

// The longest line either end sends or takes, its '\n' included.
inline constexpr std::size_t kLongestChannelLine = 64 * 1024;

enum class ChannelSend {
  Sent,
  TooLong,   // the line would not fit into kLongestChannelLine: nothing was sent, the channel goes on
  PeerDead,  // this send or an earlier one failed: nothing more goes out on this channel
};

// Cuts the bytes read from a channel into lines.
class ChannelLineReader {
 public:
  using LineSink = std::function<void(std::string_view line)>;            // without its '\n'
  using SkipSink = std::function<void(std::size_t bytes)>;                // an over-long line's size

  explicit ChannelLineReader(std::size_t longest_line = kLongestChannelLine) : longest_(longest_line) {}

  // Hands on every line `bytes` completes, and the size of every over-long line whose end it holds.
  void Take(std::string_view bytes, const LineSink& on_line, const SkipSink& on_skipped);

 private:
  const std::size_t longest_;
  std::string pending_;       // the start of a line whose '\n' has not come yet
  bool skipping_ = false;     // inside an over-long line
  std::size_t skipped_ = 0;   // its bytes so far
};

// One end of the channel. Owns its socket and closes it. Sends must not overlap (the caller
// serialises them); receiving may run on another thread at the same time.
class ChannelEnd {
 public:
  // Takes `fd`. A send that waits `send_timeout` for a peer that does not read marks it dead.
  explicit ChannelEnd(int fd, std::chrono::milliseconds send_timeout = std::chrono::seconds(5),
                      std::size_t longest_line = kLongestChannelLine);
  ~ChannelEnd();
  ChannelEnd(const ChannelEnd&) = delete;
  ChannelEnd& operator=(const ChannelEnd&) = delete;

  int fd() const { return fd_; }
  bool PeerDead() const { return dead_.load(); }
  // Whether the peer was taken for dead because it stopped reading (it may still be running).
  bool PeerStalled() const { return stalled_.load(); }

  ChannelSend Send(const std::vector<std::string>& fields);
  // Waits for bytes; 0 at the channel's end (or after the peer was taken for dead), else how many.
  std::size_t Receive(char* buffer, std::size_t capacity);

 private:
  void MarkDead(bool stalled);

  const int fd_;
  const std::size_t longest_;
  std::atomic<bool> dead_{false};
  std::atomic<bool> stalled_{false};
};

}  // namespace vantrel::desktop
