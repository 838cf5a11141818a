#pragma once
// The user's answers to "may this page use the devices?", remembered in "Vantrel.origins" beside
// the executable: one origin and its answer a line ("https://counter.example allow"), so that the
// file can be read and edited by hand. A look-up looks at the file's size and time of change and
// reads it again only when either changed, so an edit counts at once while unknown pages cost no
// read each; lines that cannot be read are passed over. Only a plain file of at most
// kMaxAnswersFileBytes is read: anything else (a FIFO, a directory, a huge file) is logged once and
// holds no answers. A file that is there but cannot be read (held by another program, not readable
// for this user, not plain, too large) is never written over: the answers in it stay.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/regular_file.h"

namespace vantrel::admission {

inline constexpr std::string_view kAnswersFileName = "Vantrel.origins";

// A line is an origin and a word, some 30 to 60 bytes: 1 MiB holds well over 15,000 answered
// pages, more than any user clicks through, yet reading and parsing it stays a matter of
// milliseconds and a few MB under the look-up's lock. Anything larger was not written by this
// service or by a hand.
inline constexpr std::uint64_t kMaxAnswersFileBytes = 1024 * 1024;

enum class PageAnswer { Allow, Block };

using AnswerTable = std::map<std::string, PageAnswer>;  // by serialised origin

AnswerTable ParseAnswers(std::string_view text);
std::string FormatAnswers(const AnswerTable& answers);

// The file read within the bound, never blocking (platform::ReadRegularFile).
platform::FileReadResult ReadAnswersFile(const std::string& path, std::string& contents);

class RememberedAnswers {
 public:
  using ReadFile = platform::FileReadResult (*)(const std::string& path, std::string& contents);
  using LogLine = std::function<void(const std::string& text)>;

  // `log` takes a line about a file that cannot be read or written; `read` is how the file is read.
  explicit RememberedAnswers(std::string path, LogLine log = {}, ReadFile read = &ReadAnswersFile)
      : path_(std::move(path)), log_(std::move(log)), read_(read) {}

  // The remembered answer; nullopt when there is none, or when the file cannot be read (logged).
  std::optional<PageAnswer> Find(const std::string& origin);
  // Adds or changes one answer and keeps the others. False, logged with the cause, when the file
  // cannot be read (the answer is then not remembered and the file is left as it is) or written.
  bool Remember(const std::string& origin, PageAnswer answer);
  // Empties the list; false, logged with the cause, when the file cannot be written, or cannot be
  // read (left as it is).
  bool ForgetAll();
  const std::string& path() const { return path_; }

 private:
  // The table in the file, read again only when its stamp changed; an empty one when there is no
  // file; null, logged, when the file is there but cannot be read. `consequence` ends the log
  // line; for a `look_up` a file refused for its kind or size is logged once until it changes.
  const AnswerTable* Current(std::string_view consequence, bool look_up);
  bool Write(const AnswerTable& answers);
  void Log(const std::string& text) const;

  const std::string path_;
  const LogLine log_;
  const ReadFile read_;
  std::mutex lock_;  // one read-change-write of the file at a time; guards the two below
  // The table as last read or written, and the file's stamp then; kept only while they agree.
  std::optional<AnswerTable> cached_;
  platform::FileStamp cached_stamp_;
  // The stamp of a file refused for its kind or size, logged once until it changes.
  std::optional<platform::FileStamp> refused_stamp_;
};

}  // namespace vantrel::admission
