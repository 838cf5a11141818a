#include "platform/process.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/desktop_entry_posix.h"
#include "platform/files.h"
#include "platform/report.h"

// LeakSanitizer's check, linked in only by a build with it: the weak reference is null elsewhere.
extern "C" void __lsan_do_leak_check() __attribute__((weak));

namespace vantrel::platform {

bool HasModuleHandle() { return true; }

std::string ModulePath() {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

char PathSeparator() { return '/'; }

namespace {

// The folder for the single-instance lock: the session's runtime folder, else a folder of this
// user's own under /tmp. A /tmp folder of that name that is not a real folder, or belongs to
// someone else, or lets others in, is not used: empty then.
std::string LockDirectory() {
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) return dir;
  const std::string dir = "/tmp/vantrel-" + std::to_string(getuid());
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return {};
  }
  return dir;
}

}  // namespace

bool AcquireSingleInstance(const std::string& name) {
  // An exclusive lock on a file named after the executable; the descriptor stays open (and the
  // lock held) until the process ends. The user id keeps users of a shared machine apart.
  const std::string dir = LockDirectory();
  if (dir.empty()) {
    // Another user must not be able to keep the service from starting: it starts without the
    // single-instance guarantee.
    Report("single instance", "no private folder for the lock file, /tmp/vantrel-" + std::to_string(getuid()) +
                                  " is not usable: started without the single-instance lock");
    return true;
  }
  const std::string path = dir + "/" + name + "." + std::to_string(getuid()) + ".lock";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno != EACCES;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  return true;
}

namespace {

// The folder of the XDG autostart entries; empty without a home.
std::string AutostartDirectory() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/autostart";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/autostart";
  return {};
}

std::string AutostartEntryPath(const std::string& dir, const std::string& value_name) {
  std::string base = value_name;
  if (auto dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
  return dir + "/" + base + ".desktop";
}

}  // namespace

AutorunResult RegisterAutorun(const std::string& value_name, const std::string& executable_path) {
  // The XDG autostart entry stands in for the Run value; it is rewritten at every start.
  const std::string dir = AutostartDirectory();
  if (dir.empty()) return AutorunResult::NotAvailable;
  mkdir(dir.substr(0, dir.rfind('/')).c_str(), 0700);
  mkdir(dir.c_str(), 0700);
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(dir.c_str(), W_OK) != 0) {
    return AutorunResult::NotAvailable;
  }
  const std::string path = AutostartEntryPath(dir, value_name);
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + value_name +
                            "\nExec=" + DesktopExecValue(executable_path) + "\nX-GNOME-Autostart-enabled=true\n";
  // Written whole through a file beside it: a process ended in the middle (a kill at start-up, the
  // session's end) leaves the old entry, never an empty one that the next start would take for none.
  return ReplaceWholeFile(path, entry) ? AutorunResult::Registered : AutorunResult::WriteFailed;
}

std::string RegisteredAutorun(const std::string& value_name) {
  const std::string dir = AutostartDirectory();
  if (dir.empty()) return {};
  std::FILE* f = std::fopen(AutostartEntryPath(dir, value_name).c_str(), "rb");
  if (!f) return {};
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (line.rfind("Exec=", 0) == 0) return DesktopExecPath(line.substr(5)).value_or("");
    start = end + 1;
  }
  return {};
}

// The system-wide autostart entries are the package's (/etc/xdg/autostart), not the service's to read.
std::string RegisteredAutorunForAllUsers(const std::string&) { return {}; }

LocalTime Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms)};
}

void SleepMs(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void DebugOutput(const std::string&) {}

void TerminateNow(int exit_code) {
  // _exit skips the leak check a sanitized build makes at exit, so it is made here: it reports
  // what no thread, stack or global still reaches, and then ends the process with a failure.
  if (__lsan_do_leak_check) __lsan_do_leak_check();
  _exit(exit_code);
}

void PrintFailure(std::string_view utf8_text) {
  std::fwrite(utf8_text.data(), 1, utf8_text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace vantrel::platform
