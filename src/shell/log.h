#pragma once
// The service's daily log: "log" beside the executable, one file per local day, lines of
// tag ": " time " " text CR LF. Nothing is buffered: a line is on disk when WriteLog returns.
#include <string>
#include <string_view>

#include "platform/process.h"

namespace vantrel {

// Appends one line. Never fails towards the caller: whatever goes wrong, the line is not written.
void WriteLog(std::string_view tag, std::string_view text);

// Fixed tags and texts of the log, in the code page the log is written in.
const std::string& TagFault();       // "异常": errors that are also sent to the page
const std::string& TextDisconnect(); // "断开": a client said goodbye
inline constexpr std::string_view kTagReceived = "recv message: ";
inline constexpr std::string_view kTagFileError = "error: ";
inline constexpr std::string_view kTagSent = "send message";

namespace log_detail {
// "%04d_%02d_%02d.txt" of the day.
std::string FileName(const platform::LocalTime& time);
// tag ": " "%02d:%02d:%02d:%03d" " " text CR LF
std::string FormatLine(std::string_view tag, const platform::LocalTime& time, std::string_view text);
// Creates every missing directory along `path` (the final file name excluded); stops at the first
// creation that fails. Works on at most the first 255 characters of the path.
void CreateMissingDirectories(const std::string& path);
// Writes one line into `directory` for the given time; what WriteLog does beside the executable.
void WriteLogIn(const std::string& directory, std::string_view tag, std::string_view text,
                const platform::LocalTime& time);
}  // namespace log_detail

}  // namespace vantrel
