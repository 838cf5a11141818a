#include "common/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "common/ini_value.h"
#include "common/log_repeats.h"
#include "common/paths.h"
#include "common/text.h"
#include "crash/crash.h"
#include "platform/codepage.h"

namespace vantrel {
namespace {

int DayKey(const platform::LocalTime& t) { return t.year * 10000 + t.month * 100 + t.day; }

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long DaysSinceEpoch(int year, int month, int day) {
  const int y = month <= 2 ? year - 1 : year;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int year_of_era = y - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return static_cast<long>(era) * 146097 + day_of_era - 719468;
}

// The service's own log in the data directory (beside the executable unless installed for the
// machine). It is never destroyed: threads that are still running while the process ends may log to
// the last. The crash report writes to its file.
log_detail::DailyLog& ServiceLog() {
  static bool keep_days_valid = true;
  static const log_detail::LogBounds bounds =
      log_detail::BoundsFromSettings(std::getenv("VANTREL_LOG_LIMIT_MIB"), std::getenv("VANTREL_LOG_BOUND_MIB"));
  static log_detail::DailyLog& log = *new log_detail::DailyLog(
      DataDirectory(), bounds.message_limit,
      log_detail::KeepDaysFromSetting(IniFileValue(BesideExecutable("Vantrel.ini"), "Log", "keep_days"),
                                      keep_days_valid),
      &crash::PublishLogFile, bounds.room_for_others);
  static const bool noted = keep_days_valid ||
      log.Write(log_detail::DailyLog::Kind::Reserved, "log",
                "Vantrel.ini: [Log] keep_days is not a whole number of days; the log keeps 365 days", platform::Now());
  (void)noted;
  return log;
}

std::string Mib(std::uint64_t bytes) { return std::to_string(bytes >> 20); }

// "18 MiB", "16.2 MiB", "230 KiB", "990 bytes": a size as a reader of the log takes it in.
std::string ReadableSize(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  if (bytes < (1ull << 20)) return std::to_string(bytes >> 10) + " KiB";
  const std::uint64_t tenths = (bytes * 10) >> 20;
  if (bytes > (std::numeric_limits<std::uint64_t>::max() >> 4) || tenths % 10 == 0) return Mib(bytes) + " MiB";
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The repeats of the service's log, made at the first such line and written once a minute by a
// thread of their own. Never destroyed, like the log.
std::atomic<RepeatedLines*> g_repeats{nullptr};

RepeatedLines& Repeats() {
  static RepeatedLines& repeats = [] () -> RepeatedLines& {
    auto* made = new RepeatedLines([](std::string_view tag, std::string_view text) { WriteLog(tag, text); });
    made->StartFlushing();  // without the thread, the counts come with the next line or the close
    g_repeats = made;
    return *made;
  }();
  return repeats;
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
  line.reserve(tag.size() + text.size() + 24);
  line.append(tag).append(": ").append(clock);
  // Control characters never reach the file as they are, so a text cannot start a line of its
  // own. Bytes of 0x80 and above are left alone: they are parts of the code page's characters.
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      line += c;
    } else if (byte == '\r') {
      line += "\\r";
    } else if (byte == '\n') {
      line += "\\n";
    } else {
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 0xF];
    }
  }
  line += "\r\n";
  return line;
}

std::string ShortenedMessage(std::string_view text) {
  if (text.size() <= kMessageBytesLogged) return std::string(text);
  std::string shortened(text.substr(0, kMessageBytesLogged));
  shortened += " ... (" + std::to_string(text.size()) + " bytes)";
  return shortened;
}

namespace {

// A setting in whole MiB as bytes (the largest there is when it does not fit); none when it is
// unset or not a number.
std::optional<std::uint64_t> MibSetting(const char* mib) {
  if (!mib || !*mib) return std::nullopt;
  std::uint64_t value = 0;
  for (const char* p = mib; *p; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(*p - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 20)) return std::numeric_limits<std::uint64_t>::max();
  }
  return value << 20;
}

}  // namespace

std::uint64_t MessageLimitFromSetting(const char* mib) { return MibSetting(mib).value_or(kDefaultMessageLimit); }

LogBounds BoundsFromSettings(const char* limit_mib, const char* bound_mib) {
  const std::uint64_t limit = MessageLimitFromSetting(limit_mib);
  const std::optional<std::uint64_t> bound = MibSetting(bound_mib);
  if (!bound) return {limit, kRoomForOtherLines};
  const std::uint64_t reserve = *bound / 10;
  // A bound that leaves no room beyond the message limit takes the messages' limit down with it.
  if (limit > *bound - reserve) return {*bound - reserve, reserve};
  return {limit, *bound - limit};
}

bool ArgumentsLoggedFromSetting(const std::optional<std::string>& commands, bool& valid) {
  valid = true;
  if (!commands || EqualsIgnoringCase(*commands, "whole")) return true;
  if (EqualsIgnoringCase(*commands, "without_arguments")) return false;
  valid = false;
  return false;
}

int KeepDaysFromSetting(const std::optional<std::string>& days, bool& valid) {
  valid = true;
  if (!days) return kDefaultKeepDays;
  long value = 0;
  for (const char c : *days) {
    if (c < '0' || c > '9' || days->size() > 6) {
      valid = false;
      return kDefaultKeepDays;
    }
    value = value * 10 + (c - '0');
  }
  if (days->empty()) valid = false;
  return days->empty() ? kDefaultKeepDays : static_cast<int>(value);
}

bool IsExpiredDailyFile(std::string_view name, const platform::LocalTime& today, int keep_days) {
  if (keep_days <= 0 || name.size() != 14 || name.substr(10) != ".txt" || name[4] != '_' || name[7] != '_') {
    return false;
  }
  int fields[3] = {};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (std::size_t i = starts[f]; i < starts[f] + lengths[f]; ++i) {
      if (name[i] < '0' || name[i] > '9') return false;
      fields[f] = fields[f] * 10 + (name[i] - '0');
    }
  }
  if (fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[2] > 31) return false;
  const long age = DaysSinceEpoch(today.year, today.month, today.day) - DaysSinceEpoch(fields[0], fields[1], fields[2]);
  return age >= keep_days;
}

void CreateMissingDirectories(const std::string& path) {
  const std::string bounded = path.substr(0, 255);
  for (std::size_t i = 0; i < bounded.size(); ++i) {
    if (bounded[i] != '\\' && bounded[i] != '/') continue;
    const std::string prefix = bounded.substr(0, i + 1);
    if (platform::PathExists(prefix)) continue;
    if (!platform::MakeDirectory(prefix)) return;
  }
}

DailyLog::DailyLog(std::string directory, std::uint64_t message_limit, int keep_days,
                   void (*on_file)(platform::FileHandle), std::uint64_t room_for_others)
    : folder_(directory + platform::PathSeparator() + "log" + platform::PathSeparator()),
      message_limit_(message_limit),
      bound_(SaturatingSum(message_limit, room_for_others)),
      // The reserve never eats into the room of the messages' own limit.
      line_limit_(bound_ - bound_ / 10 > message_limit ? bound_ - bound_ / 10 : message_limit),
      keep_days_(keep_days),
      on_file_(on_file) {}

DailyLog::~DailyLog() { Close(); }

void DailyLog::Close() {
  std::lock_guard guard(lock_);
  if (file_ != platform::kNoFile) WriteLeftOutCount(platform::Now());
  CloseFile();
}

void DailyLog::CloseFile() {
  if (file_ != platform::kNoFile && on_file_) on_file_(platform::kNoFile);
  if (file_ != platform::kNoFile) platform::CloseFile(file_);
  file_ = platform::kNoFile;
}

bool DailyLog::OpenDay(const platform::LocalTime& time) {
  const std::string path = folder_ + FileName(time);
  file_ = platform::OpenForAppend(path);
  if (file_ == platform::kNoFile) {
    // The folder is made when the file cannot be opened without it: at the first line, and again
    // after someone has removed it.
    CreateMissingDirectories(path);
    file_ = platform::OpenForAppend(path);
    if (file_ == platform::kNoFile) return false;
  }
  day_ = DayKey(time);
  size_ = platform::FileSize(file_);
  if (on_file_) on_file_(file_);
  if (swept_day_ != day_) {
    swept_day_ = day_;
    RemoveExpiredFiles(time);
  }
  return true;
}

void DailyLog::RemoveExpiredFiles(const platform::LocalTime& today) {
  if (keep_days_ <= 0) return;
  for (const std::string& name : platform::FileNamesIn(folder_)) {
    if (IsExpiredDailyFile(name, today, keep_days_)) platform::RemoveFile(folder_ + name);
  }
}

bool DailyLog::AppendUnchecked(const std::string& line) {
  if (!platform::AppendBytes(file_, line)) {
    CloseFile();  // the next line opens the file again
    return false;
  }
  size_ += line.size();
  return true;
}

void DailyLog::LeaveOut(int& noted_day, std::uint64_t& left_out, const std::string& note,
                        const platform::LocalTime& time) {
  ++left_out;
  if (noted_day == day_) return;
  noted_day = day_;
  AppendUnchecked(FormatLine("log", time, note));
}

void DailyLog::WriteLeftOutCount(const platform::LocalTime& time) {
  if (messages_left_out_ > 0 || lines_left_out_ > 0) {
    AppendUnchecked(FormatLine("log", time,
                               "left out of this file: " + std::to_string(messages_left_out_) +
                                   " received message(s) past the " + ReadableSize(message_limit_) + " limit, " +
                                   std::to_string(lines_left_out_) + " other line(s) past " +
                                   ReadableSize(line_limit_) + " or the bound of " + ReadableSize(bound_)));
  }
  messages_left_out_ = 0;
  lines_left_out_ = 0;
}

bool DailyLog::Write(Kind kind, std::string_view tag, std::string_view text, const platform::LocalTime& time) {
  const std::string line = FormatLine(tag, time, ShortenedMessage(text));
  {
    std::lock_guard guard(lock_);
    if (day_ != DayKey(time)) {
      // The day's end: the old file is told what it lacks.
      if (file_ != platform::kNoFile) {
        WriteLeftOutCount(time);
        CloseFile();
      }
      messages_left_out_ = 0;
      lines_left_out_ = 0;
    }
    if (file_ == platform::kNoFile && !OpenDay(time)) return false;
    if (kind == Kind::Message &&
        (limit_noted_day_ == day_ || line.size() > message_limit_ || size_ > message_limit_ - line.size())) {
      // From here on the day takes no more message lines, short ones included.
      LeaveOut(limit_noted_day_, messages_left_out_,
               "the day's file has reached " + ReadableSize(message_limit_) +
                   " MiB (VANTREL_LOG_LIMIT_MIB): received messages are no longer logged today, other lines still are",
               time);
      return false;
    }
    if (kind != Kind::Reserved &&
        (limit_of_lines_noted_day_ == day_ || line.size() > line_limit_ || size_ > line_limit_ - line.size())) {
      // From here on only the service's own lines go in, in the room kept for them.
      LeaveOut(limit_of_lines_noted_day_, lines_left_out_,
               "the day's file has reached " + ReadableSize(line_limit_) +
                   ": from here on today only the service's start, exit, crash, guardian, device host and settings "
                   "lines are written, in the last " + ReadableSize(bound_ - line_limit_) +
                   " kept for them; how many other lines were left out is told at the day's end",
               time);
      return false;
    }
    if (line.size() > bound_ || size_ > bound_ - line.size()) {
      LeaveOut(bound_noted_day_, lines_left_out_,
               "the day's file is at its bound of " + ReadableSize(bound_) +
                   ": no line is written today from here on; how many were left out is told at the day's end",
               time);
      return false;
    }
    if (!AppendUnchecked(line)) return false;
  }
  platform::DebugOutput(std::string(text));
  return true;
}

}  // namespace log_detail

void WriteLog(std::string_view tag, std::string_view text) {
  ServiceLog().Write(log_detail::DailyLog::Kind::Always, tag, text, platform::Now());
}

void WriteReservedLog(std::string_view tag, std::string_view text) {
  ServiceLog().Write(log_detail::DailyLog::Kind::Reserved, tag, text, platform::Now());
}

void LogReceivedMessage(std::string_view text) {
  ServiceLog().Write(log_detail::DailyLog::Kind::Message, kTagReceived, text, platform::Now());
}

bool CommandArgumentsLogged() {
  static const bool logged = [] {
    bool valid = true;
    const bool with_arguments = log_detail::ArgumentsLoggedFromSetting(
        IniFileValue(BesideExecutable("Vantrel.ini"), "Log", "commands"), valid);
    if (!valid) {
      WriteReservedLog("log", "Vantrel.ini: [Log] commands is neither whole nor without_arguments; "
                      "received commands are logged without their arguments");
    }
    return with_arguments;
  }();
  return logged;
}

void WriteRepeatedLog(std::string_view tag, std::string_view text) {
  Repeats().Note(tag, text, RepeatedLines::Clock::now());
}

void FlushRepeatedLog() {
  if (RepeatedLines* repeats = g_repeats.load()) repeats->Flush(RepeatedLines::Clock::now(), true);
}

void CloseLog() {
  FlushRepeatedLog();
  ServiceLog().Close();
}

}  // namespace vantrel
