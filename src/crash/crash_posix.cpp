// The crash report on Linux: a SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT handler on an alternate
// stack (every thread the service starts has one, so a thread whose stack overflowed is reported
// too). Only async-signal-safe calls: clock_gettime, open, read, write, close, sigaction, raise,
// pause. The handler stays installed while it writes, with the other fault signals blocked: a
// second thread that faults meanwhile waits in the handler instead of ending the process before
// the first one's line and marker are written.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "crash/crash.h"

namespace vantrel::crash {
namespace {

using crash_detail::FixedLine;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kCrashStackBytes = 64 * 1024;

std::atomic<int> g_log_fd{-1};
std::atomic<long> g_utc_offset{0};  // seconds east of UTC, as of the log's last file
std::atomic<crash_detail::ThreadKey> g_reporter{0};  // the thread that writes the report, 0 before a fault
char g_marker_path[4096];

const char* SignalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

unsigned long long InstructionAddress(const void* context) {
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<unsigned long long>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return static_cast<unsigned long long>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

unsigned long long ParseHex(const char*& p, const char* end) {
  unsigned long long value = 0;
  for (; p < end; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') value = value * 16 + static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') value = value * 16 + static_cast<unsigned>(c - 'a' + 10);
    else break;
  }
  return value;
}

// Adds "file+0xOFFSET" for the mapping of /proc/self/maps that holds `address` ("?" when none
// does): the file's base name and the address's offset in the file.
void AddModule(FixedLine& line, unsigned long long address) {
  static char buffer[8192];
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    line.Add("?+");
    line.AddHex(address);
    return;
  }
  std::size_t held = 0;
  bool found = false;
  for (;;) {
    const ssize_t got = read(fd, buffer + held, sizeof buffer - held);
    if (got <= 0) break;
    held += static_cast<std::size_t>(got);
    std::size_t start_of_line = 0;
    for (std::size_t i = 0; i < held && !found; ++i) {
      if (buffer[i] != '\n') continue;
      // "start-end perms offset dev inode   path"
      const char* p = buffer + start_of_line;
      const char* end = buffer + i;
      start_of_line = i + 1;
      const unsigned long long low = ParseHex(p, end);
      if (p < end && *p == '-') ++p;
      const unsigned long long high = ParseHex(p, end);
      if (address < low || address >= high) continue;
      for (int field = 0; field < 1 && p < end; ++field) {
        while (p < end && *p == ' ') ++p;
        while (p < end && *p != ' ') ++p;  // perms
      }
      while (p < end && *p == ' ') ++p;
      const unsigned long long file_offset = ParseHex(p, end);
      for (int field = 0; field < 2 && p < end; ++field) {
        while (p < end && *p == ' ') ++p;
        while (p < end && *p != ' ') ++p;  // dev, inode
      }
      while (p < end && *p == ' ') ++p;
      const char* name = p;
      for (const char* q = p; q < end; ++q) {
        if (*q == '/') name = q + 1;
      }
      if (name < end) line.Add(name, static_cast<unsigned long>(end - name));
      else line.Add("?");
      line.Add("+");
      line.AddHex(address - low + file_offset);
      found = true;
    }
    if (found) break;
    // Keeps the unfinished line for the next read.
    if (start_of_line == 0 && held == sizeof buffer) held = 0;
    std::memmove(buffer, buffer + start_of_line, held - start_of_line);
    held -= start_of_line;
  }
  close(fd);
  if (!found) {
    line.Add("?+");
    line.AddHex(address);
  }
}

void WriteAll(int fd, const FixedLine& line) {
  const char* p = line.data();
  unsigned long left = line.size();
  while (left > 0) {
    const ssize_t done = write(fd, p, left);
    if (done <= 0) return;
    p += done;
    left -= static_cast<unsigned long>(done);
  }
}

// Puts the default action back and sends the signal again: it is delivered once the handler
// returns (it is blocked while the handler runs), and ends the process as it would have ended
// without this report.
void EndAsWithoutReport(int signal) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal, &default_action, nullptr);
  raise(signal);
}

// The log line and the marker.
void WriteReport(int signal, const siginfo_t* info, const void* context) {
  // Where: "libPiboSignF.so+0x1a2b"; what: "SIGSEGV"; then " (address 0x0) during PiboStartSign".
  FixedLine where, what, details;
  AddModule(where, InstructionAddress(context));
  what.Add(SignalName(signal));
  if (signal == SIGSEGV || signal == SIGBUS) {
    details.Add(" (address ");
    details.AddHex(reinterpret_cast<unsigned long long>(info->si_addr));
    details.Add(")");
  }
  crash_detail::AddCommand(details, crash_detail::CurrentThreadKey());

  const int log_fd = g_log_fd.load();
  if (log_fd >= 0) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long local = static_cast<long>(now.tv_sec % 86400) + g_utc_offset.load() + 86400;
    FixedLine line;
    crash_detail::AddLogPrefix(line, static_cast<int>(local / 3600 % 24), static_cast<int>(local / 60 % 60),
                               static_cast<int>(local % 60), static_cast<int>(now.tv_nsec / 1000000));
    crash_detail::AddLogText(line, where, what, details);
    WriteAll(log_fd, line);
  }
  if (g_marker_path[0]) {
    const int marker = open(g_marker_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (marker >= 0) {
      FixedLine text;
      crash_detail::AddMarkerText(text, where, what, details);
      WriteAll(marker, text);
      close(marker);
    }
  }
}

void OnFault(int signal, siginfo_t* info, void* context) {
  const crash_detail::ThreadKey self = crash_detail::CurrentThreadKey();
  crash_detail::ThreadKey reporter = 0;
  if (!g_reporter.compare_exchange_strong(reporter, self)) {
    if (reporter == self) {
      // A signal sent to the reporting thread itself (its own fault would have ended the process:
      // fault signals are blocked while it writes): the report is under way or done.
      EndAsWithoutReport(signal);
      return;
    }
    // Another thread reports; its end ends the process, this one included.
    for (;;) pause();
  }
  WriteReport(signal, info, context);
  EndAsWithoutReport(signal);
}

}  // namespace

namespace crash_detail {
ThreadKey CurrentThreadKey() { return static_cast<ThreadKey>(pthread_self()); }
}  // namespace crash_detail

void PublishLogFile(platform::FileHandle file) {
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local)) g_utc_offset.store(local.tm_gmtoff);
  g_log_fd.store(static_cast<int>(file));
}

void InstallCrashReport(const CrashReportFiles& files) {
  const std::size_t length = files.marker.size() < sizeof g_marker_path - 1 ? files.marker.size() : 0;
  std::memcpy(g_marker_path, files.marker.data(), length);
  g_marker_path[length] = '\0';
  static CrashStack main_thread_stack;
  struct sigaction action {};
  action.sa_sigaction = &OnFault;
  // No SA_RESETHAND: a second fault while the report is written must find the handler, not the
  // default action that would end the process at once.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kSignals) sigaction(signal, &action, nullptr);
}

// Signals are never swallowed here: a fault in a window step reaches the handler like any other.
WindowProcedureScope::WindowProcedureScope() = default;
WindowProcedureScope::~WindowProcedureScope() = default;

CrashStack::CrashStack() {
  void* memory = mmap(nullptr, kCrashStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kCrashStackBytes;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, kCrashStackBytes);
    return;
  }
  memory_ = memory;
}

CrashStack::~CrashStack() {
  if (!memory_) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  munmap(memory_, kCrashStackBytes);
}

}  // namespace vantrel::crash
