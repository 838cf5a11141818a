/*
 * Keeps a table of page origins and the user's answers in a text file, and in memory for as long
 * as the file's stamp stays the same. Look-ups, changes and the emptying of the list take one lock
 * and rely on Current, which compares the stamp before it decides whether to read and parse the
 * file. Changes then go through Write, which replaces the whole file and makes the written table
 * the cached one. A null table from Current stops a change before anything is written.
 */
#include "admission/origin_answers.h"

#include "admission/origin.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/regular_file.h"
#include "platform/system_error.h"

namespace vantrel::admission {
namespace {

constexpr std::string_view kHeader =
    "# Pages the user answered: the page's origin, then allow or block. Delete a line to be asked\r\n"
    "# again; \"Forget allowed pages\" in the tray menu empties the list.\r\n";

}  // namespace

AnswerTable ParseAnswers(std::string_view text) {
  AnswerTable answers;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // Splitting at the last blank allows a run of blanks between the two parts: the word starts
    // right after it, and trimming takes the rest off the origin.
    const std::size_t blank = line.find_last_of(" \t");
    if (blank == std::string_view::npos) continue;
    const auto origin = ParseOrigin(Trimmed(line.substr(0, blank)));
    // "null" names no one page: an answer for it would hold for every page without an origin.
    if (!origin || origin->IsNull()) continue;
    const std::string answer = Lowered(line.substr(blank + 1));
    if (answer == "allow") {
      answers[origin->Serialised()] = PageAnswer::Allow;
    } else if (answer == "block") {
      answers[origin->Serialised()] = PageAnswer::Block;
    }
  }
  return answers;
}

// Writes the header and the table only, in the map's key order, so other comments and lines that
// ParseAnswers passed over do not survive a rewrite.
std::string FormatAnswers(const AnswerTable& answers) {
  std::string text(kHeader);
  for (const auto& [origin, answer] : answers) {
    text += origin + (answer == PageAnswer::Allow ? " allow\r\n" : " block\r\n");
  }
  return text;
}

platform::FileReadResult ReadAnswersFile(const std::string& path, std::string& contents) {
  return platform::ReadRegularFile(path, kMaxAnswersFileBytes, contents);
}

void RememberedAnswers::Log(const std::string& text) const {
  if (log_) log_(text);
}

// Callers hold lock_. The pointer leads into cached_, so it is good only until the next Current or
// Write.
const AnswerTable* RememberedAnswers::Current(std::string_view consequence, bool look_up) {
  // Taken before the read, so that a change made during the read is measured against the older
  // stamp at the next look.
  const platform::FileStamp stamp = platform::StampOf(path_);
  // An Unknown stamp proves nothing about the contents, so it never lets the cache stand.
  if (cached_ && stamp == cached_stamp_ && stamp.kind != platform::FileStamp::Unknown) return &*cached_;
  cached_.reset();
  if (stamp.kind == platform::FileStamp::Missing) {
    cached_.emplace();
    cached_stamp_ = stamp;
    return &*cached_;
  }
  const bool not_plain = stamp.kind == platform::FileStamp::NotRegularFile;
  if (not_plain || (stamp.kind == platform::FileStamp::RegularFile && stamp.size > kMaxAnswersFileBytes)) {
    // Said once for look-ups until the file changes: unknown pages may come by the thousand.
    if (!look_up || refused_stamp_ != stamp) {
      refused_stamp_ = stamp;
      Log(path_ + (not_plain ? " is not a plain file"
                             : " holds " + std::to_string(stamp.size) + " bytes, more than the " +
                                   std::to_string(kMaxAnswersFileBytes) + " an answers file may hold") +
          ", so it is not read: " + std::string(consequence));
    }
    return nullptr;
  }
  std::string contents;
  const platform::FileReadResult read = read_(path_, contents);
  if (read.outcome == platform::FileReadResult::Ok || read.no_such_file) {
    // Gone since the look: an empty list, kept until the next look sees a file again.
    cached_ = read.no_such_file ? AnswerTable{} : ParseAnswers(contents);
    cached_stamp_ = read.no_such_file ? platform::FileStamp{} : stamp;
    return &*cached_;
  }
  const std::string cause = read.outcome == platform::FileReadResult::NoMemory
                                ? "not enough memory"
                                : platform::SystemErrorText(read.system_error);
  Log(path_ + " cannot be read (" + cause + "): " + std::string(consequence));
  return nullptr;
}

bool RememberedAnswers::Write(const AnswerTable& answers) {
  const platform::FileWriteResult written = platform::ReplaceWholeFile(path_, FormatAnswers(answers));
  if (!written) {
    Log("could not write " + path_ + " (" + platform::SystemErrorText(written.system_error) + ")");
    cached_.reset();  // what the file holds now is read at the next look
    return false;
  }
  // Taking over the table and the new stamp spares the next look a read of what was just written.
  cached_ = answers;
  cached_stamp_ = platform::StampOf(path_);
  return true;
}

std::optional<PageAnswer> RememberedAnswers::Find(const std::string& origin) {
  std::lock_guard guard(lock_);
  const AnswerTable* answers = Current("the remembered answers are not used", true);
  if (!answers) return std::nullopt;
  const auto found = answers->find(origin);
  if (found == answers->end()) return std::nullopt;
  return found->second;
}

bool RememberedAnswers::Remember(const std::string& origin, PageAnswer answer) {
  std::lock_guard guard(lock_);
  // A file that cannot be read is not written over: the answers in it would be lost.
  const AnswerTable* current =
      Current("the answer for " + origin + " is not remembered, and the file is left as it is", false);
  if (!current) return false;
  // Changed in a copy: cached_ has to match the file until the write has succeeded.
  AnswerTable answers = *current;
  answers[origin] = answer;
  return Write(answers);
}

bool RememberedAnswers::ForgetAll() {
  std::lock_guard guard(lock_);
  if (!platform::PathExists(path_)) return true;
  // Called for its check that the file can be read; the table itself is not needed.
  if (!Current("the answers are not forgotten, and the file is left as it is", false)) return false;
  return Write({});
}

}  // namespace vantrel::admission
