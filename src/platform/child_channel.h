#pragma once
// A helper process joined to this one by a private two-way byte channel that only the two of them
// hold: a socket pair on Linux, two anonymous pipes on Windows, handed to the child by inheritance
// and named on its command line. No port, no name another user or a page could reach.
#include <memory>
#include <string>
#include <vector>

namespace vantrel::platform {

enum class ChannelRead {
  Complete,  // every byte asked for has arrived
  Closed,    // the other end is gone (ended, killed, or closed its end), or the read failed
};

// One end of the channel. Sends may come from several threads when the caller serialises them;
// one thread reads.
class Channel {
 public:
  virtual ~Channel() = default;
  // Writes every byte or fails (the other end is gone).
  virtual bool Send(const void* data, std::size_t size) = 0;
  // Waits for exactly `size` bytes.
  virtual ChannelRead Receive(void* data, std::size_t size) = 0;
};

// How a child ended, in the log's words: "exit code 0", "signal 11 (SIGSEGV)", "exception
// 0xC0000005"; empty while it runs.
struct ChildEnd {
  bool ended = false;
  std::string cause;
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;  // kills and collects a child that still runs
  virtual Channel& channel() = 0;
  virtual unsigned long Id() const = 0;
  // Ends the child at once (SIGKILL / TerminateProcess); harmless once it has ended.
  virtual void Kill() = 0;
  // Waits at most `timeout_ms` for the child to end and says how it ended.
  virtual ChildEnd WaitEnd(int timeout_ms) = 0;
};

// Starts `program` with `arguments`, in `working_directory`, with the child's end of a new channel
// named by the argument that follows "--channel" (added here). The child has a clean signal mask
// and ends its own way when the channel's other end goes. Null when it cannot be started;
// `error` then says why.
std::unique_ptr<ChildProcess> StartChildWithChannel(const std::string& program, const std::vector<std::string>& arguments,
                                                    const std::string& working_directory, std::string& error);

// The child's side: the channel named on its command line ("--channel" VALUE); null when VALUE
// names none.
std::unique_ptr<Channel> InheritedChannel(const std::string& value);

}  // namespace vantrel::platform
