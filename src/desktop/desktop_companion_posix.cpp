#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/desktop_companion.h"
#include "desktop/shared/desktop_channel_posix.h"
#include "desktop/shared/desktop_line.h"
#include "platform/process.h"
#include "platform/report.h"
#include "platform/thread.h"

extern char** environ;

namespace vantrel::desktop {

using platform::Report;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCompanionFile = "vantrel-desktop";
// The companion finds its end of the socket pair here.
constexpr int kChannelFd = 3;
// A companion that ends this soon after its start, this many times in a row, is not started again.
constexpr auto kQuickDeath = std::chrono::seconds(10);
constexpr int kQuickDeathsToGiveUp = 3;
// Beyond the question's own wait, the time the companion has to say that it ended.
constexpr auto kAnswerGrace = std::chrono::seconds(5);

std::string CompanionPath() {
  std::string path = platform::ModulePath();
  const size_t slash = path.rfind('/');
  path.erase(slash == std::string::npos ? 0 : slash + 1);
  return path + kCompanionFile;
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

std::string HowItEnded(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == 127) return "exit code 127: it could not start (its desktop libraries, GTK and WebKitGTK, missing?)";
    return "exit code " + std::to_string(code);
  }
  return "status " + std::to_string(status);
}

struct Question {
  bool answered = false;
  PageQuestionAnswer answer = PageQuestionAnswer::Closed;
};

PageQuestionAnswer AnswerNamed(const std::string& word) {
  if (word == "allow") return PageQuestionAnswer::Allow;
  if (word == "block") return PageQuestionAnswer::Block;
  if (word == "timeout") return PageQuestionAnswer::TimedOut;
  return PageQuestionAnswer::Closed;
}

class Companion {
 public:
  // Sends one line, starting the companion first when none runs. Sent, TooLong, or PeerDead when
  // it cannot run.
  ChannelSend Send(const std::vector<std::string>& fields) {
    std::lock_guard guard(lock_);
    return SendLocked(fields);
  }

  // Sends one line only to a companion that runs (one started for it would have nothing to act on).
  void SendIfRunning(const std::vector<std::string>& fields) {
    std::lock_guard guard(lock_);
    if (channel_) SendLocked(fields);
  }

  int NextId() {
    std::lock_guard guard(lock_);
    return next_id_++;
  }

  PageQuestionAnswer Ask(std::string_view origin, int wait_ms) {
    Question question;
    std::unique_lock guard(lock_);
    const int id = next_id_++;
    const ChannelSend asked = SendLocked({"ask", std::to_string(id), std::to_string(wait_ms), std::string(origin)});
    if (asked == ChannelSend::TooLong) {
      Report("desktop", "a page's origin of " + std::to_string(origin.size()) +
                            " bytes is too long for the desktop companion's question");
    }
    if (asked != ChannelSend::Sent) return PageQuestionAnswer::NoDialog;
    questions_[id] = &question;
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms) + kAnswerGrace;
    answered_.wait_until(guard, deadline, [&] { return question.answered; });
    questions_.erase(id);
    if (!question.answered) {
      if (channel_) SendLocked({"cancel", std::to_string(id)});
      return PageQuestionAnswer::TimedOut;
    }
    return question.answer;
  }

  void StartTray(void (*on_exit)(), void (*on_forget)()) {
    std::lock_guard guard(lock_);
    on_exit_ = on_exit;
    on_forget_ = on_forget;
    tray_wanted_ = true;
    if (!channel_) StartLocked();  // the start itself asks for the tray
  }

  void SetTrayStatus(std::string_view status) {
    std::lock_guard guard(lock_);
    tray_status_ = status;
    if (tray_wanted_ && channel_) SendLocked({"status", tray_status_});
  }

 private:
  ChannelSend SendLocked(const std::vector<std::string>& fields) {
    if (!channel_ && !StartLocked()) return ChannelSend::PeerDead;
    const bool alive = !channel_->PeerDead();
    const ChannelSend result = channel_->Send(fields);
    if (result == ChannelSend::PeerDead && alive && channel_->PeerStalled()) {
      // The channel is shut down, so the reading thread sees its end and the companion is started
      // again when needed; but one that is there and stopped reading would never go by itself.
      Report("desktop", "the desktop companion took no line for 5 s: it is ended");
      if (pid_ > 0) kill(pid_, SIGKILL);
    }
    return result;
  }

  bool StartLocked() {
    if (given_up_) return false;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      Report("desktop", "no socket pair for the desktop companion: errno " + std::to_string(errno));
      return false;
    }
    // Owned from here: a companion that reads nothing holds a sender at most 5 s.
    const auto channel = std::make_shared<ChannelEnd>(pair[0]);
    // The child's end goes to a number that is not kChannelFd first, so that the dup2 onto
    // kChannelFd always makes a copy without close-on-exec.
    const int child_end = fcntl(pair[1], F_DUPFD_CLOEXEC, kChannelFd + 1);
    close(pair[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_end, kChannelFd);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The service blocks its exit signals in every thread and ignores SIGPIPE: the companion starts
    // with the defaults.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD}) sigaddset(&defaults, signal_number);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string path = CompanionPath();
    char channel_arg[] = "--channel";
    char* argv[] = {const_cast<char*>(path.c_str()), channel_arg, nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(child_end);
    if (failed != 0) {
      Report("desktop", "the desktop companion " + path + " could not be started: errno " + std::to_string(failed));
      given_up_ = true;
      return false;
    }
    Report("desktop", "the desktop companion started (process " + std::to_string(pid) + ")");
    const auto started = Clock::now();
    if (!platform::StartDetachedThread([this, channel, pid, started] { ReadLines(channel, pid, started); })) {
      Report("desktop", "no thread to read the desktop companion's lines: it is ended");
      kill(pid, SIGKILL);
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    channel_ = channel;
    pid_ = pid;
    if (tray_wanted_) {
      SendLocked({"tray"});
      if (!tray_status_.empty()) SendLocked({"status", tray_status_});
    }
    return true;
  }

  void ReadLines(const std::shared_ptr<ChannelEnd>& channel, pid_t pid, Clock::time_point started) {
    ChannelLineReader reader;
    char buffer[4096];
    const auto on_line = [this](std::string_view line) { Handle(SplitLine(line)); };
    const auto on_skipped = [](std::size_t bytes) {
      Report("desktop", "a line of " + std::to_string(bytes) + " bytes from the desktop companion, longer than its "
                        "channel carries, was skipped");
    };
    while (const std::size_t n = channel->Receive(buffer, sizeof buffer)) {
      reader.Take(std::string_view(buffer, n), on_line, on_skipped);
    }
    Ended(channel, pid, started);
  }

  void Handle(const std::vector<std::string>& fields) {
    if (fields.empty()) return;
    const std::string& what = fields[0];
    if (what == "answer" && fields.size() >= 3) {
      std::lock_guard guard(lock_);
      const auto found = questions_.find(std::atoi(fields[1].c_str()));
      if (found == questions_.end()) return;  // given up on already
      found->second->answered = true;
      found->second->answer = AnswerNamed(fields[2]);
      answered_.notify_all();
    } else if (what == "exit") {
      Report("desktop", "the tray menu's Exit");
      if (on_exit_) on_exit_();
    } else if (what == "forget") {
      if (on_forget_) on_forget_();
    } else if (what == "tray" && fields.size() >= 2) {
      if (fields[1] == "on") {
        Report("desktop", "the tray icon is shown");
      } else {
        // The companion waits for a tray host and says when the icon is shown.
        Report("desktop", "no tray icon: " + (fields.size() >= 3 ? fields[2] : std::string("no tray host")));
      }
    } else if (what == "log" && fields.size() >= 2) {
      Report("desktop", fields[1]);
    }
  }

  void Ended(const std::shared_ptr<ChannelEnd>& channel, pid_t pid, Clock::time_point started) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard guard(lock_);
    if (channel_ == channel) {
      channel_.reset();  // closed once this thread lets go of it too
      pid_ = -1;
    }
    // A question it was to show has no dialog now: the page is refused as where none can be shown,
    // and the log says what would let it in.
    for (auto& [id, question] : questions_) {
      question->answered = true;
      question->answer = PageQuestionAnswer::NoDialog;
    }
    answered_.notify_all();
    quick_deaths_ = Clock::now() - started < kQuickDeath ? quick_deaths_ + 1 : 0;
    std::string line = "the desktop companion ended (" + HowItEnded(status) + ")";
    if (quick_deaths_ >= kQuickDeathsToGiveUp) {
      given_up_ = true;
      line += "; it ended soon after each of its last starts and is not started again: no tray icon, question "
              "or built-in web view until the service starts again";
    } else if (tray_wanted_) {
      line += "; started again for the tray icon";
    }
    Report("desktop", line);
    if (tray_wanted_ && !given_up_) StartLocked();
  }

  std::mutex lock_;
  std::condition_variable answered_;
  std::shared_ptr<ChannelEnd> channel_;  // the running companion's, none while none runs
  pid_t pid_ = -1;
  int next_id_ = 1;
  int quick_deaths_ = 0;
  bool given_up_ = false;
  bool tray_wanted_ = false;
  std::string tray_status_;
  void (*on_exit_)() = nullptr;
  void (*on_forget_)() = nullptr;
  std::map<int, Question*> questions_;
};

Companion& TheCompanion() {
  static Companion* companion = new Companion;  // lives to the process's end, threads use it
  return *companion;
}

}  // namespace

bool DesktopCompanionAvailable() {
  static const bool available = [] {
    if (!HasDisplay()) return false;
    const std::string path = CompanionPath();
    if (access(path.c_str(), X_OK) == 0) return true;
    Report("desktop", "no " + path + ": no tray icon, no question about pages and no built-in web view");
    return false;
  }();
  return available;
}

int CreateDesktopView(Rect extern_window, Rect inside) {
  if (!DesktopCompanionAvailable()) return 0;
  const int id = TheCompanion().NextId();
  const bool sent =
      TheCompanion().Send({"origin", std::to_string(extern_window.x), std::to_string(extern_window.y)}) ==
          ChannelSend::Sent &&
      TheCompanion().Send({"view", std::to_string(id), std::to_string(inside.x), std::to_string(inside.y),
                           std::to_string(inside.width), std::to_string(inside.height)}) == ChannelSend::Sent;
  return sent ? id : 0;
}

void MoveDesktopViews(Rect extern_window) {
  if (!DesktopCompanionAvailable()) return;
  TheCompanion().SendIfRunning({"origin", std::to_string(extern_window.x), std::to_string(extern_window.y)});
}

bool LoadDesktopView(int view, std::string_view utf8_address) {
  if (!view) return false;
  const ChannelSend sent = TheCompanion().Send({"load", std::to_string(view), std::string(utf8_address)});
  if (sent == ChannelSend::TooLong) {
    Report("desktop", "a page's address of " + std::to_string(utf8_address.size()) + " bytes is longer than the "
                      "desktop companion's channel carries (" + std::to_string(kLongestChannelLine) +
                      " bytes a line, its characters escaped): the page is not shown");
  }
  return sent == ChannelSend::Sent;
}

void ShowDesktopView(int view) {
  if (view) TheCompanion().Send({"show", std::to_string(view)});
}

void CloseDesktopView(int view) {
  if (view) TheCompanion().SendIfRunning({"close", std::to_string(view)});
}

PageQuestionAnswer AskThroughDesktop(std::string_view origin, int wait_ms) {
  if (!DesktopCompanionAvailable()) return PageQuestionAnswer::NoDialog;
  return TheCompanion().Ask(origin, wait_ms);
}

void StartDesktopTray(void (*on_exit)(), void (*on_forget)()) {
  if (!DesktopCompanionAvailable()) return;
  // A tray host is reached over the session bus: without one, the companion is not started for it.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) {
    Report("desktop", "no tray icon: no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
    return;
  }
  TheCompanion().StartTray(on_exit, on_forget);
}

void SetDesktopTrayStatus(std::string_view utf8_status) {
  if (DesktopCompanionAvailable()) TheCompanion().SetTrayStatus(utf8_status);
}

}  // namespace vantrel::desktop
