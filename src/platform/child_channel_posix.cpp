#include "platform/child_channel.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/system_error.h"

namespace vantrel::platform {
namespace {

// The child's end always lands on this descriptor, so its command line names a fixed number.
constexpr int kChildChannelFd = 3;

class SocketChannel : public Channel {
 public:
  explicit SocketChannel(int fd) : fd_(fd) {}
  ~SocketChannel() override { close(fd_); }
  SocketChannel(const SocketChannel&) = delete;
  SocketChannel& operator=(const SocketChannel&) = delete;

  bool Send(const void* data, std::size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      // MSG_NOSIGNAL: a child that is gone is a failed send, not a SIGPIPE for the whole service.
      const ssize_t sent = send(fd_, p, size, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      p += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  }

  ChannelRead Receive(void* data, std::size_t size) override {
    char* p = static_cast<char*>(data);
    while (size > 0) {
      const ssize_t got = recv(fd_, p, size, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return ChannelRead::Closed;
      p += got;
      size -= static_cast<std::size_t>(got);
    }
    return ChannelRead::Complete;
  }

 private:
  int fd_;
};

// Our own table: sigabbrev_np is newer than the oldest C library the service runs on.
const char* SignalAbbreviation(int number) {
  switch (number) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    case SIGTRAP: return "SIGTRAP";
    default: return nullptr;
  }
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int number = WTERMSIG(status);
    const char* name = SignalAbbreviation(number);
    return "signal " + std::to_string(number) + (name ? std::string(" (") + name + ")" : std::string());
  }
  return "status " + std::to_string(status);
}

class PosixChild : public ChildProcess {
 public:
  PosixChild(pid_t pid, int fd) : pid_(pid), channel_(fd) {}
  ~PosixChild() override {
    if (!end_.ended) {
      Kill();
      WaitEnd(2000);
    }
  }

  Channel& channel() override { return channel_; }
  unsigned long Id() const override { return static_cast<unsigned long>(pid_); }

  void Kill() override {
    if (!end_.ended) kill(pid_, SIGKILL);
  }

  ChildEnd WaitEnd(int timeout_ms) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!end_.ended) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        end_ = {true, DescribeStatus(status)};
      } else if (done < 0 && errno != EINTR) {
        end_ = {true, "no longer a child of the service"};
      } else if (std::chrono::steady_clock::now() >= deadline) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return end_;
  }

 private:
  pid_t pid_;
  SocketChannel channel_;
  ChildEnd end_;
};

}  // namespace

std::unique_ptr<ChildProcess> StartChildWithChannel(const std::string& program, const std::vector<std::string>& arguments,
                                                    const std::string& working_directory, std::string& error) {
  // Both ends close on exec: no other child of the service (the other host, the desktop companion)
  // keeps this channel open, so the end of either side is seen at once.
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    error = SystemErrorText(errno);
    return nullptr;
  }
  // Everything the child needs is prepared before the fork: after it, only calls that are safe in
  // the child of a process with threads.
  std::vector<std::string> all{program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  all.push_back("--channel");
  all.push_back(std::to_string(kChildChannelFd));
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int child_end = ends[1];

  const pid_t pid = fork();
  if (pid < 0) {
    error = SystemErrorText(errno);
    close(ends[0]);
    close(ends[1]);
    return nullptr;
  }
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (child_end == kChildChannelFd) {
      fcntl(kChildChannelFd, F_SETFD, 0);
    } else if (dup2(child_end, kChildChannelFd) < 0) {  // dup2 leaves the copy open across exec
      _exit(127);
    }
    if (chdir(working_directory.c_str()) != 0) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(ends[1]);
  return std::make_unique<PosixChild>(pid, ends[0]);
}

std::unique_ptr<Channel> InheritedChannel(const std::string& value) {
  if (value != std::to_string(kChildChannelFd) || fcntl(kChildChannelFd, F_GETFD) < 0) return nullptr;
  fcntl(kChildChannelFd, F_SETFD, FD_CLOEXEC);
  return std::make_unique<SocketChannel>(kChildChannelFd);
}

}  // namespace vantrel::platform
