/*
 * Cuts received bytes into lines and sends lines whole over a stream socket. The reader keeps an
 * unfinished line from one Take to the next. A failed send shuts the socket down, which also wakes
 * a thread waiting in Receive; dead_ carries that state between the two directions.
 */
#include "desktop/shared/desktop_channel_posix.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "desktop/shared/desktop_line.h"

namespace vantrel::desktop {

void ChannelLineReader::Take(std::string_view bytes, const LineSink& on_line, const SkipSink& on_skipped) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // The limit counts the '\n': with longest_ at 8, seven bytes still pass and an eighth starts
    // the skipping.
    if (skipping_) {
      skipped_ += piece.size();
    } else if (pending_.size() + piece.size() >= longest_) {
      // Past the longest line: everything up to its '\n' goes, kept or not.
      skipping_ = true;
      skipped_ = pending_.size() + piece.size();
      pending_.clear();
      pending_.shrink_to_fit();
    } else {
      pending_.append(piece);
    }
    if (end == std::string_view::npos) return;
    if (skipping_) {
      skipping_ = false;
      on_skipped(skipped_ + 1);
    } else {
      on_line(pending_);
    }
    pending_.clear();
    bytes.remove_prefix(end + 1);
  }
}

ChannelEnd::ChannelEnd(int fd, std::chrono::milliseconds send_timeout, std::size_t longest_line)
    : fd_(fd), longest_(longest_line) {
  const auto ms = send_timeout.count();
  // 1500 ms becomes 1 s and 500000 µs.
  const timeval wait{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}

ChannelEnd::~ChannelEnd() {
  if (fd_ >= 0) close(fd_);
}

void ChannelEnd::MarkDead(bool stalled) {
  // Stored before dead_, so a thread that sees the peer dead also finds the reason.
  stalled_ = stalled;
  // Only the first call shuts down. The descriptor stays open until the destructor, so its number
  // cannot be reused under a waiting Receive.
  if (!dead_.exchange(true)) shutdown(fd_, SHUT_RDWR);
}

ChannelSend ChannelEnd::Send(const std::vector<std::string>& fields) {
  if (dead_.load()) return ChannelSend::PeerDead;
  const std::string line = JoinLine(fields);
  if (line.size() > longest_) return ChannelSend::TooLong;
  std::size_t sent = 0;
  while (sent < line.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error here instead of a SIGPIPE that would end
    // the process.
    const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Gone, or not reading for the whole send timeout: whatever part of the line went out, the
      // peer must never take the next line as its rest.
      MarkDead(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
      return ChannelSend::PeerDead;
    }
    sent += static_cast<std::size_t>(n);
  }
  return ChannelSend::Sent;
}

std::size_t ChannelEnd::Receive(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, capacity, 0);
    if (n < 0 && errno == EINTR) continue;
    // Checked after recv, so bytes still buffered when the peer was marked dead are dropped.
    if (n <= 0 || dead_.load()) return 0;
    return static_cast<std::size_t>(n);
  }
}

}  // namespace vantrel::desktop
