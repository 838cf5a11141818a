// The guardian on Linux: the service is its child; the signals that ask the guardian to stop and
// the child's end are read from a signalfd, beside the service's channel, in one poll, so no
// handler runs at all.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/service_control.h"
#include "tools/guardian/service_lines.h"
#include "tools/guardian/service_process.h"

extern char** environ;

namespace vantrel::guardian {
namespace {

namespace control = service_control;
using Clock = std::chrono::steady_clock;

pid_t g_service = -1;
int g_signals = -1;  // the signalfd of WatchedSignals()
int g_channel = -1;  // the guardian's end of the service's channel
ServiceLines g_lines;
bool g_stop_pending = false;  // a stop that came while a hung service was being ended

sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal_number);
  return set;
}

bool IsStopSignal(int signal_number) {
  return signal_number == SIGTERM || signal_number == SIGINT || signal_number == SIGHUP;
}

void CloseChannel() {
  if (g_channel >= 0) close(g_channel);
  g_channel = -1;
}

// Takes what the service wrote, without waiting. False once the channel has ended.
bool ReadChannel() {
  if (g_channel < 0) return false;
  char buffer[512];
  for (;;) {
    const ssize_t got = recv(g_channel, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      g_lines.Feed({buffer, static_cast<std::size_t>(got)});
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    CloseChannel();  // its end: the service has gone
    return false;
  }
}

void WriteChannel(const std::string& line) {
  if (g_channel < 0) return;
  const std::string whole = line + "\n";
  // A few bytes into a socket buffer the service keeps empty: whole or not at all, never waiting
  // for a service that reads nothing.
  (void)send(g_channel, whole.data(), whole.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Collects the service if it has ended, with what it last said.
bool Reaped(ServiceEnd& end, int options = WNOHANG) {
  int status = 0;
  pid_t pid;
  do {
    pid = waitpid(g_service, &status, options);
  } while (pid < 0 && errno == EINTR);
  if (pid != g_service) return false;
  g_service = -1;
  if (WIFSIGNALED(status)) {
    end = {ServiceEnd::Kind::Signal, static_cast<std::uint32_t>(WTERMSIG(status))};
  } else {
    end = {ServiceEnd::Kind::ExitCode, static_cast<std::uint32_t>(WEXITSTATUS(status))};
  }
  ReadChannel();  // an "exit" line written just before the end is still there
  end.announced = g_lines.ExitAnnounced();
  CloseChannel();
  return true;
}

// The next signal from the signalfd, waiting at most `wait` (and for the channel, when `channel`);
// 0 for none.
int NextSignal(Clock::duration wait, bool channel = false) {
  pollfd fds[2] = {{g_signals, POLLIN, 0}, {channel ? g_channel : -1, POLLIN, 0}};
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  const int ready = poll(fds, 2, static_cast<int>(std::max<long long>(0, ms)));
  if (ready <= 0) return 0;
  if (fds[1].revents) ReadChannel();
  if (!(fds[0].revents & POLLIN)) return 0;
  signalfd_siginfo info{};
  if (read(g_signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
  return static_cast<int>(info.ssi_signo);
}

// A stop asked while the service runs: its "Exit" path, and its end waited for; by force after the
// wait, so that whoever stopped the guardian finds the port and the files free once it is gone.
void EndService() {
  if (g_service <= 0) return;
  kill(g_service, SIGTERM);
  ServiceEnd end;
  const auto deadline = Clock::now() + std::chrono::milliseconds(control::kServiceExitWaitMs);
  while (!Reaped(end)) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      kill(g_service, SIGKILL);
      Reaped(end, 0);
      return;
    }
    NextSignal(std::min<Clock::duration>(left, std::chrono::milliseconds(100)));
  }
}

// The service's main thread stopped answering: it names the call in progress in its log (waited
// for a bounded time: its other threads may be held too), then it is ended.
void EndHungService(ServiceEnd& end) {
  WriteChannel(std::string(control::kHung));
  const auto deadline = Clock::now() + std::chrono::milliseconds(control::kHungLineWaitMs);
  while (!g_lines.HangNamed() && g_channel >= 0 && Clock::now() < deadline) {
    if (IsStopSignal(NextSignal(std::chrono::milliseconds(50), true))) g_stop_pending = true;
  }
  kill(g_service, SIGKILL);
  Reaped(end, 0);
  end.announced = false;
}

// The environment of the service: ours, with the channel's descriptor named.
std::vector<std::string> ServiceEnvironment(int descriptor) {
  std::vector<std::string> variables;
  const std::string prefix = std::string(control::kChannelVariable) + "=";
  for (char** variable = environ; *variable; ++variable) {
    if (std::string_view(*variable).starts_with(prefix)) continue;
    variables.emplace_back(*variable);
  }
  variables.push_back(prefix + std::to_string(descriptor));
  return variables;
}

}  // namespace

// Our own table: sigabbrev_np is newer than the oldest C library the package runs on.
std::string SignalAbbreviation(int signal_number) {
  struct Named {
    int number;
    const char* name;
  };
  static constexpr Named kNames[] = {
      {SIGHUP, "HUP"},   {SIGINT, "INT"},     {SIGQUIT, "QUIT"}, {SIGILL, "ILL"},   {SIGTRAP, "TRAP"},
      {SIGABRT, "ABRT"}, {SIGBUS, "BUS"},     {SIGFPE, "FPE"},   {SIGKILL, "KILL"}, {SIGUSR1, "USR1"},
      {SIGSEGV, "SEGV"}, {SIGUSR2, "USR2"},   {SIGPIPE, "PIPE"}, {SIGALRM, "ALRM"}, {SIGTERM, "TERM"},
      {SIGXCPU, "XCPU"}, {SIGXFSZ, "XFSZ"},   {SIGSYS, "SYS"},
  };
  for (const Named& named : kNames) {
    if (named.number == signal_number) return named.name;
  }
  return {};
}

const char* ServiceFileName() { return "vantrel"; }

bool PrepareStopRequests() {
  // A SIGCHLD ignored by whoever started the guardian would let the system reap the service
  // before its end could be read.
  signal(SIGCHLD, SIG_DFL);
  const sigset_t set = WatchedSignals();
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  g_signals = signalfd(-1, &set, SFD_CLOEXEC);
  return g_signals >= 0;
}

bool LaunchService(const std::string& path, int& error) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    error = errno;
    return false;
  }
  // The service's end alone crosses into it.
  fcntl(pair[1], F_SETFD, 0);
  std::vector<std::string> variables = ServiceEnvironment(pair[1]);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  // The service gets the signal mask and actions a process normally starts with, not the
  // guardian's blocked set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  const sigset_t defaults = WatchedSignals();
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  error = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  close(pair[1]);
  if (error != 0) {
    close(pair[0]);
    return false;
  }
  g_service = pid;
  g_channel = pair[0];
  g_lines = ServiceLines();
  return true;
}

Wake WaitForService(ServiceEnd& end) {
  const auto interval = std::chrono::milliseconds(control::kHeartbeatIntervalMs);
  const auto silence = std::chrono::milliseconds(control::kHeartbeatSilenceMs);
  auto last_sign = Clock::now();  // of life: the start, then each answer
  auto next_ping = last_sign + interval;
  std::uint64_t pongs = 0;
  std::uint64_t pings = 0;
  for (;;) {
    // An end that came before the wait left its SIGCHLD pending, so it is never missed.
    if (Reaped(end)) return Wake::ServiceEnded;
    if (g_lines.Pongs() != pongs) {
      pongs = g_lines.Pongs();
      last_sign = Clock::now();
    }
    const auto now = Clock::now();
    if (now - last_sign >= silence) {
      EndHungService(end);
      return Wake::ServiceHung;
    }
    if (now >= next_ping) {
      WriteChannel(std::string(control::kPing) + std::to_string(++pings));
      next_ping = now + interval;
    }
    const int signal_number = NextSignal(std::min(next_ping, last_sign + silence) - Clock::now(), g_channel >= 0);
    if (IsStopSignal(signal_number)) {
      EndService();
      CloseChannel();
      return Wake::StopAsked;
    }
  }
}

bool StopAskedWithin(std::chrono::milliseconds pause) {
  if (g_stop_pending) return true;
  const auto deadline = Clock::now() + pause;
  for (;;) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    // A timeout or a late SIGCHLD: the loop measures the time left.
    if (IsStopSignal(NextSignal(left))) return true;
  }
}

bool SessionOver() {
  // A local display ":N" or ":N.S" has its socket in /tmp/.X11-unix; a remote one is not judged.
  const char* display = std::getenv("DISPLAY");
  if (!display || display[0] != ':') return false;
  std::string number;
  for (const char* p = display + 1; *p >= '0' && *p <= '9'; ++p) number += *p;
  if (number.empty()) return false;
  struct stat st {};
  return stat(("/tmp/.X11-unix/X" + number).c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace vantrel::guardian
