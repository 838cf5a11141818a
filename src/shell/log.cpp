/*
 * Appends each log line to a file named after its day. WriteLog reads the clock once, and
 * WriteLogIn uses that one time for both the file name and the line, so the two agree even at
 * midnight. The lock covers the append alone; directories and formatting come before it.
 */
#include "shell/log.h"

#include <cstdio>
#include <mutex>

#include "common/paths.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace vantrel {
namespace {

// One process-wide lock keeps the lines of concurrent writers whole and in order.
std::mutex& LogFileLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

const std::string& TagFault() {
  static const std::string tag = platform::FixedText("异常");
  return tag;
}

const std::string& TextDisconnect() {
  static const std::string text = platform::FixedText("断开");
  return text;
}

namespace log_detail {

std::string FileName(const platform::LocalTime& t) {
  char name[32];
  std::snprintf(name, sizeof name, "%04d_%02d_%02d.txt", t.year, t.month, t.day);
  return name;
}

std::string FormatLine(std::string_view tag, const platform::LocalTime& t, std::string_view text) {
  char clock[32];
  std::snprintf(clock, sizeof clock, "%02d:%02d:%02d:%03d ", t.hour, t.minute, t.second, t.millisecond);
  std::string line;
  // The fixed parts take 17 characters: 2 for ": ", 13 for a clock such as "09:05:07:042 " and 2
  // for CR LF; 20 leaves a little spare.
  line.reserve(tag.size() + text.size() + 20);
  line.append(tag).append(": ").append(clock).append(text).append("\r\n");
  return line;
}

// Tries the prefix up to each separator: "/a/log/x.txt" gives "/", "/a/" and "/a/log/", and never
// the file name, which no separator follows.
void CreateMissingDirectories(const std::string& path) {
  const std::string bounded = path.substr(0, 255);
  for (std::size_t i = 0; i < bounded.size(); ++i) {
    if (bounded[i] != '\\' && bounded[i] != '/') continue;
    const std::string prefix = bounded.substr(0, i + 1);
    if (platform::PathExists(prefix)) continue;
    if (!platform::MakeDirectory(prefix)) return;
  }
}

void WriteLogIn(const std::string& directory, std::string_view tag, std::string_view text,
                const platform::LocalTime& time) {
  const char sep = platform::PathSeparator();
  const std::string path = directory + sep + "log" + sep + FileName(time);
  CreateMissingDirectories(path);
  const std::string line = FormatLine(tag, time, text);
  {
    std::lock_guard guard(LogFileLock());
    // A failed append also skips the debug output, which gets the bare text without tag or time.
    if (!platform::AppendToFile(path, line)) return;
  }
  platform::DebugOutput(std::string(text));
}

}  // namespace log_detail

void WriteLog(std::string_view tag, std::string_view text) {
  log_detail::WriteLogIn(ExecutableDirectory(), tag, text, platform::Now());
}

}  // namespace vantrel
