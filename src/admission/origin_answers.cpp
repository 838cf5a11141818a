#include "admission/origin_answers.h"

#include "admission/origin.h"
#include "common/text.h"
#include "platform/files.h"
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

std::string FormatAnswers(const AnswerTable& answers) {
  std::string text(kHeader);
  for (const auto& [origin, answer] : answers) {
    text += origin + (answer == PageAnswer::Allow ? " allow\r\n" : " block\r\n");
  }
  return text;
}

void RememberedAnswers::Log(const std::string& text) const {
  if (log_) log_(text);
}

std::optional<AnswerTable> RememberedAnswers::Read(std::string_view consequence) {
  std::string contents;
  const platform::FileReadResult read = read_(path_, contents);
  if (read.outcome == platform::FileReadResult::Ok) return ParseAnswers(contents);
  if (read.no_such_file) return AnswerTable{};
  const std::string cause = read.outcome == platform::FileReadResult::NoMemory
                                ? "not enough memory"
                                : platform::SystemErrorText(read.system_error);
  Log(path_ + " cannot be read (" + cause + "): " + std::string(consequence));
  return std::nullopt;
}

bool RememberedAnswers::Write(const AnswerTable& answers) {
  const platform::FileWriteResult written = platform::ReplaceWholeFile(path_, FormatAnswers(answers));
  if (!written) Log("could not write " + path_ + " (" + platform::SystemErrorText(written.system_error) + ")");
  return static_cast<bool>(written);
}

std::optional<PageAnswer> RememberedAnswers::Find(const std::string& origin) {
  std::lock_guard guard(lock_);
  const std::optional<AnswerTable> answers = Read("the remembered answers are not used this time");
  if (!answers) return std::nullopt;
  const auto found = answers->find(origin);
  if (found == answers->end()) return std::nullopt;
  return found->second;
}

bool RememberedAnswers::Remember(const std::string& origin, PageAnswer answer) {
  std::lock_guard guard(lock_);
  // A file that cannot be read is not written over: the answers in it would be lost.
  std::optional<AnswerTable> answers = Read("the answer for " + origin + " is not remembered, and the file is left as it is");
  if (!answers) return false;
  (*answers)[origin] = answer;
  return Write(*answers);
}

bool RememberedAnswers::ForgetAll() {
  std::lock_guard guard(lock_);
  if (!platform::PathExists(path_)) return true;
  return Write({});
}

}  // namespace vantrel::admission
