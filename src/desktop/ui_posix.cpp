#include <signal.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "desktop/desktop_companion.h"
#include "desktop/ui.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/report.h"
#include "platform/thread.h"

// Linux has no window manager messages to lean on: this event loop on the main thread stands in
// for MainWindow and ExternWindow. It runs tasks that other threads send (waiting for them like
// SendMessage does) and FrameTimer's ticks, one at a time.
namespace vantrel::desktop {
namespace {

using Clock = std::chrono::steady_clock;

struct ExternWindowState {
  Rect rect;
  bool visible = false;
};

class MainLoop {
 public:
  void Post(std::function<void()> task) {
    {
      std::lock_guard guard(lock_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
  }

  // Runs the task on the main thread and waits for it, or runs it at once on the main thread.
  void Send(const std::function<void()>& task) {
    if (std::this_thread::get_id() == main_thread_.load()) {
      task();
      return;
    }
    std::promise<void> done;
    Post([&] {
      task();
      done.set_value();
    });
    done.get_future().wait();
  }

  void SetTimer(std::optional<Clock::duration> interval) {
    {
      std::lock_guard guard(lock_);
      interval_ = interval;
      next_tick_ = interval ? Clock::now() + *interval : Clock::time_point::max();
    }
    wake_.notify_one();
  }

  [[noreturn]] void Run(FrameTimerHook on_tick) {
    main_thread_.store(std::this_thread::get_id());
    std::unique_lock guard(lock_);
    for (;;) {
      wake_.wait_until(guard, next_tick_, [&] { return !tasks_.empty() || Clock::now() >= next_tick_; });
      if (!tasks_.empty()) {
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        guard.unlock();
        task();
        guard.lock();
        continue;
      }
      if (interval_ && Clock::now() >= next_tick_) {
        next_tick_ += *interval_;
        if (next_tick_ < Clock::now()) next_tick_ = Clock::now() + *interval_;
        guard.unlock();
        if (on_tick) on_tick();
        guard.lock();
      }
    }
  }

  void BindToCurrentThread() { main_thread_.store(std::this_thread::get_id()); }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<Clock::duration> interval_;
  Clock::time_point next_tick_ = Clock::time_point::max();
  // Read by client threads in Send, set by the main thread at start-up.
  std::atomic<std::thread::id> main_thread_{std::this_thread::get_id()};
};

MainLoop& Loop() {
  static MainLoop loop;
  return loop;
}

FrameTimerHook g_frame_timer_hook = nullptr;
ExitHook g_exit_hook = nullptr;
// Both set once by start-up and read by client threads: the procedure is stored before the window
// counts as created, and a thread that finds it created finds the procedure.
std::atomic<ExternWindowProc> g_extern_proc{nullptr};
std::atomic<bool> g_extern_created{false};
ExternWindowState g_extern_window;  // touched on the main thread only
void (*g_forget_pages_hook)() = nullptr;

// SIGINT and SIGTERM take the "Exit" path: a thread of their own waits for them.
void WatchExitSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  platform::StartDetachedThread([set] {
    int signal_number = 0;
    sigwait(&set, &signal_number);
    RequestExit();
  });
}

// The tray menu's "Forget allowed pages", confirmed in the companion: run on the main thread, as on
// Windows.
void ForgetPagesFromTray() {
  Loop().Post([] {
    if (g_forget_pages_hook) g_forget_pages_hook();
  });
}

}  // namespace

bool CreateMainWindow(FrameTimerHook on_frame_timer, ExitHook on_exit) {
  g_frame_timer_hook = on_frame_timer;
  g_exit_hook = on_exit;
  Loop().BindToCurrentThread();
  WatchExitSignals();
  // The tray icon lives in the desktop companion, where there is a display to show it on.
  StartDesktopTray(&RequestExit, &ForgetPagesFromTray);
  return true;
}

bool CreateExternWindow(ExternWindowProc procedure, Rect at) {
  g_extern_proc = procedure;
  Loop().Send([at] { g_extern_window.rect = at; });
  g_extern_created = true;
  return true;
}

int RunMessageLoop() { Loop().Run(g_frame_timer_hook); }

std::intptr_t SendToExternWindow(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  const ExternWindowProc procedure = g_extern_proc.load();
  if (!g_extern_created.load() || !procedure) return 0;
  std::intptr_t result = 0;
  Loop().Send([&] { result = procedure(message, wparam, lparam); });
  return result;
}

void MoveExternWindow(Rect rect) {
  // The built-in web view's windows stand for ExternWindow's children: they are told on the main
  // thread, in the order of the moves.
  Loop().Send([rect] {
    g_extern_window.rect = rect;
    MoveDesktopViews(rect);
  });
}

void ShowExternWindow(bool visible) {
  Loop().Send([visible] { g_extern_window.visible = visible; });
}

NativeWindow ExternWindowHandle() { return g_extern_created ? &g_extern_window : nullptr; }

Rect ExternWindowRect() {
  Rect rect;
  Loop().Send([&rect] { rect = g_extern_window.rect; });
  return rect;
}

bool WindowExists(NativeWindow window) { return window != nullptr; }

void StartFrameTimer(unsigned interval_ms) { Loop().SetTimer(std::chrono::milliseconds(interval_ms)); }

void StopFrameTimer() { Loop().SetTimer(std::nullopt); }

void RequestExit() {
  Loop().Post([] {
    if (g_exit_hook) g_exit_hook();  // the exit line, and the log closed
    platform::TerminateNow(0);
  });
}

void PostToMainThread(void (*task)(void* context), void* context) {
  Loop().Post([task, context] { task(context); });
}

void ShowMessageBox(std::string_view utf8_text, std::string_view utf8_caption) {
  // No desktop to hold a modal box: the text goes to the log and to standard error, and the
  // caller goes on at once.
  const std::string caption = utf8_caption.empty() ? "Error" : std::string(utf8_caption);
  const std::string text(utf8_text);
  platform::Report("message box", caption + ": " + platform::FixedText(text));
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

PageQuestionAnswer AskAboutPage(std::string_view origin, int wait_ms) {
  // The companion's dialog where there is a desktop; without one NoDialog, and the caller refuses
  // the page and says in the log what to set instead.
  return AskThroughDesktop(origin, wait_ms);
}

void SetForgetPagesHook(void (*forget)()) { g_forget_pages_hook = forget; }

void SetTrayStatus(std::string_view utf8_status) { SetDesktopTrayStatus(utf8_status); }

}  // namespace vantrel::desktop
