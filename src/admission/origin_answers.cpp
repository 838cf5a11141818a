#include "transport/origin_answers.h"

#include "platform/files.h"
#include "transport/origin.h"

namespace vantrel::transport {
namespace {

constexpr std::string_view kHeader =
    "# Pages the user answered: the page's origin, then allow or block. Delete a line to be asked\r\n"
    "# again; \"Forget allowed pages\" in the tray menu empties the list.\r\n";

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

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
    std::string answer(line.substr(blank + 1));
    for (char& c : answer) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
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

AnswerTable RememberedAnswers::Read() {
  std::string contents;
  if (platform::ReadWholeFile(path_, contents).outcome != platform::FileReadResult::Ok) return {};
  return ParseAnswers(contents);
}

std::optional<PageAnswer> RememberedAnswers::Find(const std::string& origin) {
  std::lock_guard guard(lock_);
  const AnswerTable answers = Read();
  const auto found = answers.find(origin);
  if (found == answers.end()) return std::nullopt;
  return found->second;
}

bool RememberedAnswers::Remember(const std::string& origin, PageAnswer answer) {
  std::lock_guard guard(lock_);
  AnswerTable answers = Read();
  answers[origin] = answer;
  return platform::ReplaceWholeFile(path_, FormatAnswers(answers));
}

bool RememberedAnswers::ForgetAll() {
  std::lock_guard guard(lock_);
  if (!platform::PathExists(path_)) return true;
  return platform::ReplaceWholeFile(path_, FormatAnswers({}));
}

}  // namespace vantrel::transport
