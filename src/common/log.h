#pragma once
// The service's daily log: "log" in the data directory (common/paths), one file per local day, lines of
// tag ": " time " " text CR LF. The day's file stays open and every line goes out in one write
// of its own, so lines of many threads never mix and a line is in the file when the call returns.
// Control characters in a text are written as escapes (\r, \n, \xNN), so no text can start a line
// of its own, and every text is logged up to 4 KiB. A page's messages are logged only while the
// day's file is below a size an administrator can set (VANTREL_LOG_LIMIT_MIB, default 12 MiB). The
// day's bound lies 6 MiB further (VANTREL_LOG_BOUND_MIB sets it); its last tenth is kept for the
// lines that say what happened to the service itself (start, exit, crash, guardian, device host,
// settings: WriteReservedLog), so no flood of other lines can keep them out. Lines left out are counted and
// told in one line at the day's end (or the log's close). Daily files older than
// `[Log] keep_days=` of Vantrel.ini (365 unless set; 0 keeps them all) are removed when the log
// opens its first file and at each new day; today's never. `[Log] commands=without_arguments`
// keeps the pages' arguments (names, numbers, addresses) out of the log.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/process.h"

namespace vantrel {

// Appends one line. Never fails towards the caller: whatever goes wrong, the line is not written.
void WriteLog(std::string_view tag, std::string_view text);

// Appends a line about the service itself (start, exit, crash, the guardian's restart, a device
// host, a settings file read at start), which may also use the room at the end of the day's bound
// that other lines cannot take.
void WriteReservedLog(std::string_view tag, std::string_view text);

// Logs a message a page sent, under "recv message: ", within the bounds above.
void LogReceivedMessage(std::string_view text);

// Whether received messages are logged with their arguments: not when Vantrel.ini says
// `[Log] commands=without_arguments`, nor when it holds a value this service cannot read there.
bool CommandArgumentsLogged();

// A line that a crowd may repeat (a page refused again and again): its repeats are counted, not
// written, and told once a minute (common/log_repeats.h).
void WriteRepeatedLog(std::string_view tag, std::string_view text);
// Writes every repeat counted so far at once.
void FlushRepeatedLog();

// Writes the repeats counted so far and closes the day's file (the "Exit" path); a later line
// would open it again.
void CloseLog();

// Fixed tags and texts of the log, in the code page the log is written in.
const std::string& TagFault();       // "异常": errors that are also sent to the page
const std::string& TextDisconnect(); // "断开": a client said goodbye
inline constexpr std::string_view kTagReceived = "recv message: ";
inline constexpr std::string_view kTagFileError = "error: ";
inline constexpr std::string_view kTagSent = "send message";

namespace log_detail {

inline constexpr std::size_t kMessageBytesLogged = 4096;
inline constexpr std::uint64_t kDefaultMessageLimit = 12ull << 20;
// What the other lines may add to the day's file beyond the message limit: with the default limit
// a day's file stays under 20 MB whatever floods it.
inline constexpr std::uint64_t kRoomForOtherLines = 6ull << 20;
inline constexpr int kDefaultKeepDays = 365;

// "%04d_%02d_%02d.txt" of the day.
std::string FileName(const platform::LocalTime& time);
// tag ": " "%02d:%02d:%02d:%03d" " " text CR LF, the text's control characters escaped.
std::string FormatLine(std::string_view tag, const platform::LocalTime& time, std::string_view text);
// A text's first 4 KiB, followed by " ... (N bytes)" when it is longer.
std::string ShortenedMessage(std::string_view text);
// The limit on message lines from the administrator's setting (whole MiB, 0 for none at all);
// the default when it is unset or not a number.
std::uint64_t MessageLimitFromSetting(const char* mib);
struct LogBounds {
  std::uint64_t message_limit;
  std::uint64_t room_for_others;  // beyond the message limit, up to the day's bound
};
// The bounds from the settings of the message limit and of the day's bound (whole MiB each): the
// room for others is what the bound leaves beyond the message limit; a bound too small for that
// takes the message limit down to where its reserve starts. The defaults for what is unset or not
// a number.
LogBounds BoundsFromSettings(const char* limit_mib, const char* bound_mib);
// The days to keep from the `keep_days` setting (a whole number, 0 for all); the default when it is
// absent, and also, with `valid` false, when it is not a number.
int KeepDaysFromSetting(const std::optional<std::string>& days, bool& valid);
// Whether arguments are logged by the `commands` setting: "whole" (the default when absent) or
// "without_arguments", in any case; any other value keeps them out, with `valid` false.
bool ArgumentsLoggedFromSetting(const std::optional<std::string>& commands, bool& valid);
// Whether `name` is a daily file ("YYYY_MM_DD.txt") dated `keep_days` days or more before `today`
// (never with keep_days 0, never today's or a later one).
bool IsExpiredDailyFile(std::string_view name, const platform::LocalTime& today, int keep_days);
// Creates every missing directory along `path` (the final file name excluded); stops at the first
// creation that fails. Works on at most the first 255 characters of the path.
void CreateMissingDirectories(const std::string& path);

// The day's file of one log folder, kept open from its first line until the day changes, a write
// fails or Close.
class DailyLog {
 public:
  // Message: a page's message, up to the message limit. Always: every other line, up to the
  // bound less its reserve. Reserved: the service's own lines, up to the bound.
  enum class Kind { Always, Message, Reserved };

  // `keep_days` 0 keeps every file; `on_file` is told of every file the log opens or closes. The
  // day's bound is message_limit + room_for_others; its last tenth is the reserve.
  DailyLog(std::string directory, std::uint64_t message_limit, int keep_days = 0,
           void (*on_file)(platform::FileHandle) = nullptr, std::uint64_t room_for_others = kRoomForOtherLines);
  ~DailyLog();
  DailyLog(const DailyLog&) = delete;
  DailyLog& operator=(const DailyLog&) = delete;

  // False when the line was not written (no file, a failed write, or a line past its limit).
  bool Write(Kind kind, std::string_view tag, std::string_view text, const platform::LocalTime& time);
  void Close();

 private:
  bool OpenDay(const platform::LocalTime& time);         // lock held
  void CloseFile();                                      // lock held
  void RemoveExpiredFiles(const platform::LocalTime& today);  // lock held
  // Past a limit: says so once a day with `note`, counts the line. Lock held.
  void LeaveOut(int& noted_day, std::uint64_t& left_out, const std::string& note, const platform::LocalTime& time);
  // The count of the lines left out of the open file, in one line at its end. Lock held.
  void WriteLeftOutCount(const platform::LocalTime& time);
  // Appends what the limits let pass, or a line about them; false when nothing of it went in.
  bool AppendUnchecked(const std::string& line);  // lock held

  const std::string folder_;  // the executable's directory + separator + "log" + separator
  const std::uint64_t message_limit_;
  const std::uint64_t bound_;       // for every line: the message limit and the room for others
  const std::uint64_t line_limit_;  // for lines that are not reserved: the bound less its reserve
  const int keep_days_;
  void (*const on_file_)(platform::FileHandle);
  int swept_day_ = 0;       // the day whose start removed the expired files
  std::mutex lock_;
  platform::FileHandle file_ = platform::kNoFile;
  int day_ = 0;             // year * 10000 + month * 100 + day of the open file
  std::uint64_t size_ = 0;  // bytes in the open file
  int limit_noted_day_ = 0; // the day whose file was told that message lines stop
  int limit_of_lines_noted_day_ = 0;  // the day whose file was told that only reserved lines go on
  int bound_noted_day_ = 0; // the day whose file was told that all lines stop
  std::uint64_t messages_left_out_ = 0;  // of the open file's day, by this log
  std::uint64_t lines_left_out_ = 0;     // other lines, likewise
};

}  // namespace log_detail

}  // namespace vantrel
