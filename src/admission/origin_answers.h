#pragma once
// The user's answers to "may this page use the devices?", remembered in "Vantrel.origins" beside
// the executable: one origin and its answer a line ("https://counter.example allow"), so that the
// file can be read and edited by hand. The file is read at every look-up, so an edit counts at
// once; lines that cannot be read are passed over. A file that is there but cannot be read (held
// by another program, not readable for this user) is never written over: the answers in it stay.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace vantrel::admission {

inline constexpr std::string_view kAnswersFileName = "Vantrel.origins";

enum class PageAnswer { Allow, Block };

using AnswerTable = std::map<std::string, PageAnswer>;  // by serialised origin

AnswerTable ParseAnswers(std::string_view text);
std::string FormatAnswers(const AnswerTable& answers);

class RememberedAnswers {
 public:
  using ReadFile = platform::FileReadResult (*)(const std::string& path, std::string& contents);
  using LogLine = std::function<void(const std::string& text)>;

  // `log` takes a line about a file that cannot be read or written; `read` is how the file is read.
  explicit RememberedAnswers(std::string path, LogLine log = {}, ReadFile read = &platform::ReadWholeFile)
      : path_(std::move(path)), log_(std::move(log)), read_(read) {}

  // The remembered answer; nullopt when there is none, or when the file cannot be read (logged).
  std::optional<PageAnswer> Find(const std::string& origin);
  // Adds or changes one answer and keeps the others. False, logged with the cause, when the file
  // cannot be read (the answer is then not remembered and the file is left as it is) or written.
  bool Remember(const std::string& origin, PageAnswer answer);
  // Empties the list; false, logged with the cause, when the file cannot be written.
  bool ForgetAll();
  const std::string& path() const { return path_; }

 private:
  // The table in the file; an empty one when there is no file; nullopt, logged, when the file is
  // there but cannot be read. `consequence` ends the log line.
  std::optional<AnswerTable> Read(std::string_view consequence);
  bool Write(const AnswerTable& answers);
  void Log(const std::string& text) const;

  const std::string path_;
  const LogLine log_;
  const ReadFile read_;
  std::mutex lock_;  // one read-change-write of the file at a time
};

}  // namespace vantrel::admission
