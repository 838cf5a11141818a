// The guardian on Linux: the service is its child; the signals that ask the guardian to stop and
// the child's end are taken in one place with sigtimedwait, so no handler runs at all.
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "tools/guardian/service_process.h"

extern char** environ;

namespace vantrel::guardian {
namespace {

pid_t g_service = -1;

sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal_number);
  return set;
}

bool IsStopSignal(int signal_number) {
  return signal_number == SIGTERM || signal_number == SIGINT || signal_number == SIGHUP;
}

// Collects the service if it has ended.
bool Reaped(ServiceEnd& end) {
  int status = 0;
  pid_t pid;
  do {
    pid = waitpid(g_service, &status, WNOHANG);
  } while (pid < 0 && errno == EINTR);
  if (pid != g_service) return false;
  g_service = -1;
  if (WIFSIGNALED(status)) {
    end = {ServiceEnd::Kind::Signal, static_cast<std::uint32_t>(WTERMSIG(status))};
  } else {
    end = {ServiceEnd::Kind::ExitCode, static_cast<std::uint32_t>(WEXITSTATUS(status))};
  }
  return true;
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
  return sigprocmask(SIG_BLOCK, &set, nullptr) == 0;
}

bool LaunchService(const std::string& path, int& error) {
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
  error = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return false;
  g_service = pid;
  return true;
}

Wake WaitForService(ServiceEnd& end) {
  const sigset_t set = WatchedSignals();
  for (;;) {
    // An end that came before the wait left its SIGCHLD pending, so it is never missed.
    if (Reaped(end)) return Wake::ServiceEnded;
    siginfo_t info{};
    const int signal_number = sigwaitinfo(&set, &info);
    if (signal_number > 0 && IsStopSignal(signal_number)) {
      if (g_service > 0) kill(g_service, SIGTERM);  // its "Exit" path
      return Wake::StopAsked;
    }
  }
}

bool StopAskedWithin(std::chrono::milliseconds pause) {
  const sigset_t set = WatchedSignals();
  const auto deadline = std::chrono::steady_clock::now() + pause;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero()) return false;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout{static_cast<time_t>(seconds.count()),
                           static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
    const int signal_number = sigtimedwait(&set, nullptr, &timeout);
    if (signal_number > 0 && IsStopSignal(signal_number)) return true;
    // A timeout, an interruption or a late SIGCHLD: the loop measures the time left.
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
