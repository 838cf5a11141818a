#pragma once
// The user's answers to "may this page use the devices?", remembered in "Vantrel.origins" beside
// the executable: one origin and its answer a line ("https://counter.example allow"), so that the
// file can be read and edited by hand. The file is read at every look-up, so an edit counts at
// once; lines that cannot be read are passed over.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::transport {

inline constexpr std::string_view kAnswersFileName = "Vantrel.origins";

enum class PageAnswer { Allow, Block };

using AnswerTable = std::map<std::string, PageAnswer>;  // by serialised origin

AnswerTable ParseAnswers(std::string_view text);
std::string FormatAnswers(const AnswerTable& answers);

class RememberedAnswers {
 public:
  explicit RememberedAnswers(std::string path) : path_(std::move(path)) {}

  std::optional<PageAnswer> Find(const std::string& origin);
  // False when the file could not be written.
  bool Remember(const std::string& origin, PageAnswer answer);
  bool ForgetAll();
  const std::string& path() const { return path_; }

 private:
  AnswerTable Read();

  const std::string path_;
  std::mutex lock_;  // one read-change-write of the file at a time
};

}  // namespace vantrel::transport
