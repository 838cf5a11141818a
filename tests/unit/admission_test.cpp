#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "admission/origin.h"
#include "admission/origin_answers.h"
#include "admission/origin_policy.h"
#include "admission/origin_settings.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace vantrel::admission {
namespace {

using platform::PageQuestionAnswer;

// How long a test waits for a sign from another thread before it fails instead of hanging.
constexpr auto kPatience = std::chrono::seconds(10);

// Waits until `done` holds, at most kPatience; false when it never did.
template <typename Condition>
bool WaitUntil(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(Origin, SerialisesAsBrowsersSendIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://counter.example", "https://counter.example"},
      {"HTTPS://Counter.EXAMPLE", "https://counter.example"},
      {"https://counter.example:443", "https://counter.example"},
      {"http://counter.example:80", "http://counter.example"},
      {"http://counter.example:443", "http://counter.example:443"},
      {"https://counter.example:8443/", "https://counter.example:8443"},
      {"wss://counter.example:443", "wss://counter.example"},
      {"  http://a-b_c.example  ", "http://a-b_c.example"},
      {"http://10.1.2.3:8080", "http://10.1.2.3:8080"},
      {"http://[::1]:12998", "http://[::1]:12998"},
      {"http://[0:0:0:0:0:0:0:1]", "http://[::1]"},
      {"http://[2001:DB8:0:0:1:0:0:1]", "http://[2001:db8::1:0:0:1]"},
      {"http://[2001:db8:0:0:0:0:2:1]:80", "http://[2001:db8::2:1]"},
      {"http://[::ffff:192.168.0.1]", "http://[::ffff:c0a8:1]"},
      {"http://[1:2:3:4:5:6:7:8]", "http://[1:2:3:4:5:6:7:8]"},
      {"null", "null"},
      {"NULL", "null"},
      {"file://", "null"},
      {"chrome-extension://abcdef", "chrome-extension://abcdef"},
  };
  for (const auto& [text, serialised] : cases) {
    const auto origin = ParseOrigin(text);
    ASSERT_TRUE(origin) << text;
    EXPECT_EQ(origin->Serialised(), serialised) << text;
  }
}

TEST(Origin, RefusesWhatIsNoOrigin) {
  for (const char* text : {"", "counter.example", "https://", "https://counter.example/app",
                           "https://counter.example?x=1", "https://counter.example#top", "https://user@counter.example",
                           "https://counter.example:", "https://counter.example:0", "https://counter.example:65536",
                           "https://counter.example:12a", "https://counter..example", "https://.counter.example",
                           "https://counter example", "https://*.counter.example", "https://count\xC3\xA9r.example",
                           "1http://a.example", "http://[::1", "http://[1:2:3:4:5:6:7:8:9]", "http://[1::2::3]",
                           "http://[::1%25eth0]", "http://[::1]x", "http://[::256.1.1.1]", "http://a.example, http://b.example"}) {
    EXPECT_FALSE(ParseOrigin(text)) << text;
  }
}

TEST(Origin, LoopbackPagesAreHttpOrHttpsOnTheLoopbackNames) {
  for (const char* text : {"http://127.0.0.1:12998", "https://localhost", "http://LOCALHOST:8080", "http://[::1]"}) {
    EXPECT_TRUE(IsLoopbackPage(*ParseOrigin(text))) << text;
  }
  for (const char* text : {"ws://127.0.0.1", "http://127.0.0.2", "http://localhost.example", "http://a.localhost",
                           "null", "http://[::2]"}) {
    EXPECT_FALSE(IsLoopbackPage(*ParseOrigin(text))) << text;
  }
}

TEST(OriginPattern, WildcardsCoverSubdomainsWithTheSameSchemeAndPort) {
  const auto pattern = ParseOriginPattern("https://*.Branch.example");
  ASSERT_TRUE(pattern);
  EXPECT_EQ(pattern->Text(), "https://*.branch.example");
  for (const char* text : {"https://a.branch.example", "https://x.y.branch.example:443"}) {
    EXPECT_TRUE(pattern->Matches(*ParseOrigin(text))) << text;
  }
  for (const char* text : {"https://branch.example", "http://a.branch.example", "https://a.branch.example:8443",
                           "https://abranch.example", "https://a.branch.example.evil", "null"}) {
    EXPECT_FALSE(pattern->Matches(*ParseOrigin(text))) << text;
  }
  const auto exact = ParseOriginPattern("http://counter.example:8080");
  EXPECT_TRUE(exact->Matches(*ParseOrigin("HTTP://COUNTER.example:8080")));
  EXPECT_FALSE(exact->Matches(*ParseOrigin("http://counter.example")));
  EXPECT_TRUE(ParseOriginPattern("null")->Matches(*ParseOrigin("null")));
  for (const char* text : {"*", "https://*", "https://*.", "https://a.*.example", "*.example", "https://**.example"}) {
    EXPECT_FALSE(ParseOriginPattern(text)) << text;
  }
}

std::vector<std::string> Texts(const std::vector<ListedOrigin>& list) {
  std::vector<std::string> out;
  for (const auto& entry : list) out.push_back(entry.pattern.Text() + "@" + std::to_string(entry.line));
  return out;
}

TEST(OriginSettings, ReadsListsCommentsAndTheRuleForOthers) {
  std::vector<SettingsProblem> problems;
  const auto settings = ParseOriginSettings(
      "; deployed by the branch office\r\n"
      "[Other]\r\n"
      "anything=goes\r\n"
      "[ origins ]\r\n"
      "# the counter application\r\n"
      "Allow = https://counter.example, https://*.branch.example   ; both sites\r\n"
      "allow=null\r\n"
      "\r\n"
      "DENY=http://ads.example http://track.example:8080\r\n"
      "others = Deny\r\n",
      problems);
  EXPECT_EQ(Texts(settings.allow), (std::vector<std::string>{"https://counter.example@6",
                                                             "https://*.branch.example@6", "null@7"}));
  EXPECT_EQ(Texts(settings.deny), (std::vector<std::string>{"http://ads.example@9", "http://track.example:8080@9"}));
  EXPECT_EQ(settings.others, OthersRule::Deny);
  EXPECT_EQ(settings.others_line, 10);
  ASSERT_EQ(problems.size(), 1u);  // the unknown section, said once
  EXPECT_EQ(problems[0].line, 2);
}

TEST(OriginSettings, AnEmptyFileMeansAsk) {
  std::vector<SettingsProblem> problems;
  const auto settings = ParseOriginSettings("", problems);
  EXPECT_EQ(settings.others, OthersRule::Ask);
  EXPECT_TRUE(settings.allow.empty() && settings.deny.empty() && problems.empty());
}

// A line that cannot be read is reported with its number and never lets more in than the file
// says: where it may have meant to refuse, only the allow list gets in.
TEST(OriginSettings, BadLinesAreReportedAndNeverWiden) {
  struct Case {
    const char* body;
    OthersRule others;
    std::size_t allowed;
    int problem_line = 2;
  };
  const std::vector<Case> cases = {
      {"allow=https://counter.example/app, https://ok.example\n", OthersRule::Ask, 1},
      {"allow=*\n", OthersRule::Ask, 0},
      {"deny=ads.example\nallow=https://ok.example\n", OthersRule::Deny, 1},
      {"others=alow\n", OthersRule::Deny, 0},
      {"others=allow deny\n", OthersRule::Deny, 0},
      {"alow=https://ok.example\n", OthersRule::Deny, 0},
      {"https://ok.example\n", OthersRule::Deny, 0},
      {"others=deny\nothers=allow\nothers=ask\n", OthersRule::Deny, 0, 3},
  };
  for (const Case& c : cases) {
    std::vector<SettingsProblem> problems;
    const auto settings = ParseOriginSettings(std::string("[Origins]\n") + c.body, problems);
    EXPECT_EQ(settings.others, c.others) << c.body;
    EXPECT_EQ(settings.allow.size(), c.allowed) << c.body;
    ASSERT_FALSE(problems.empty()) << c.body;
    EXPECT_EQ(problems[0].line, c.problem_line) << c.body;
  }
  // Settings above any section: most likely a forgotten [Origins].
  std::vector<SettingsProblem> problems;
  const auto settings = ParseOriginSettings("others=allow\n[Origins]\nallow=https://ok.example\n", problems);
  EXPECT_EQ(settings.others, OthersRule::Deny);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].line, 1);
}

std::string Ansi(std::string_view text) { return std::string(text) + "|ansi"; }

TEST(OriginSettings, FileTextInEitherEncoding) {
  const std::string body = "[Origins]\r\nallow=https://counter.example\r\n";
  EXPECT_EQ(SettingsTextAsUtf8(body, &Ansi), body);
  EXPECT_EQ(SettingsTextAsUtf8("\xEF\xBB\xBF" + body, &Ansi), body);
  const std::string utf8_comment = "; \xE6\x9F\x9C\xE5\x8F\xB0\r\n" + body;  // "柜台"
  EXPECT_EQ(SettingsTextAsUtf8(utf8_comment, &Ansi), utf8_comment);
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("; ") + body) utf16 += std::string{c, '\0'};
  EXPECT_EQ(SettingsTextAsUtf8(utf16, &Ansi), "; " + body);
  // A comment in code page 936 is no UTF-8: the text goes through the ANSI conversion, and the
  // settings read the same whatever the comment became.
  const std::string gbk_comment = "; \xB9\xF1\xCC\xA8\r\n" + body;
  EXPECT_EQ(SettingsTextAsUtf8(gbk_comment, &Ansi), gbk_comment + "|ansi");
  std::vector<SettingsProblem> problems;
  const auto settings = ParseOriginSettings(SettingsTextAsUtf8(gbk_comment, &platform::AnsiToUtf8), problems);
  EXPECT_EQ(Texts(settings.allow), std::vector<std::string>{"https://counter.example@3"});
  EXPECT_TRUE(problems.empty());
}

TEST(OriginAnswers, ReadAndWrittenOneALine) {
  const auto answers = ParseAnswers(
      "# remembered\r\n"
      "https://Counter.example:443 allow\r\n"
      "http://ads.example BLOCK\n"
      "null allow\n"
      "https://x.example maybe\n"
      "not-an-origin allow\n");
  EXPECT_EQ(answers, (AnswerTable{{"https://counter.example", PageAnswer::Allow},
                                  {"http://ads.example", PageAnswer::Block}}));
  EXPECT_EQ(ParseAnswers(FormatAnswers(answers)), answers);
}

// An answers file in the test's folder, with a log of what RememberedAnswers reports.
class AnswersFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "vantrel-answers-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  void TearDown() override {
    platform::RemoveFile(path_);
    platform::RemoveFile(path_ + ".new");
  }
  RememberedAnswers::LogLine Log() {
    return [this](const std::string& text) { log_.push_back(text); };
  }
  std::string Contents() {
    std::string contents;
    platform::ReadWholeFile(path_, contents);
    return contents;
  }

  std::string path_;
  std::vector<std::string> log_;
};

// A read that fails for a reason other than a missing file, as when a virus scanner or an editor
// holds the file for a moment.
platform::FileReadResult HeldByAnotherProgram(const std::string&, std::string&) {
  platform::FileReadResult result;
  result.outcome = platform::FileReadResult::OpenFailed;
  result.system_error = 13;  // any number: the cause is only put into words
  return result;
}

TEST_F(AnswersFileTest, AFileThatCannotBeReadKeepsEveryEarlierAnswer) {
  RememberedAnswers answers(path_, Log());
  ASSERT_TRUE(answers.Remember("https://a.example", PageAnswer::Allow));
  ASSERT_TRUE(answers.Remember("https://b.example", PageAnswer::Block));
  const std::string before = Contents();

  RememberedAnswers held(path_, Log(), &HeldByAnotherProgram);
  EXPECT_FALSE(held.Remember("https://c.example", PageAnswer::Allow));
  EXPECT_EQ(held.Find("https://a.example"), std::nullopt);  // unknown this time, not forgotten
  EXPECT_EQ(Contents(), before);
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_NE(log_[0].find(path_ + " cannot be read ("), std::string::npos) << log_[0];
  EXPECT_NE(log_[0].find("the answer for https://c.example is not remembered"), std::string::npos) << log_[0];

  EXPECT_EQ(answers.Find("https://a.example"), PageAnswer::Allow);
  EXPECT_EQ(answers.Find("https://b.example"), PageAnswer::Block);
  EXPECT_EQ(answers.Find("https://c.example"), std::nullopt);
}

TEST_F(AnswersFileTest, AMissingFileIsAnEmptyList) {
  RememberedAnswers answers(path_, Log());
  EXPECT_EQ(answers.Find("https://a.example"), std::nullopt);
  EXPECT_TRUE(answers.ForgetAll());
  EXPECT_FALSE(platform::PathExists(path_));
  EXPECT_TRUE(answers.Remember("https://a.example", PageAnswer::Allow));
  EXPECT_EQ(answers.Find("https://a.example"), PageAnswer::Allow);
  EXPECT_TRUE(log_.empty());
}

// A crash after the temporary file was written, before it replaced the file, leaves the file as it
// was; the next write takes the leftover's place.
TEST_F(AnswersFileTest, AWriteCutShortBeforeItsRenameLeavesTheFileWhole) {
  RememberedAnswers answers(path_, Log());
  ASSERT_TRUE(answers.Remember("https://a.example", PageAnswer::Allow));
  ASSERT_TRUE(platform::ReplaceWholeFile(path_ + ".new.tmp", "https://a.example blo"));
  ASSERT_EQ(std::rename((path_ + ".new.tmp").c_str(), (path_ + ".new").c_str()), 0);

  EXPECT_EQ(answers.Find("https://a.example"), PageAnswer::Allow);
  ASSERT_TRUE(answers.Remember("https://b.example", PageAnswer::Block));
  EXPECT_EQ(answers.Find("https://a.example"), PageAnswer::Allow);
  EXPECT_EQ(answers.Find("https://b.example"), PageAnswer::Block);
  EXPECT_FALSE(platform::PathExists(path_ + ".new"));
  EXPECT_TRUE(log_.empty());
}

#ifdef _WIN32
// On Windows the file is opened without sharing, so another program that holds it open makes
// the read fail; the answers in it stay.
TEST_F(AnswersFileTest, AFileHeldOpenByAnotherProgramIsNotWrittenOver) {
  RememberedAnswers answers(path_, Log());
  ASSERT_TRUE(answers.Remember("https://a.example", PageAnswer::Allow));
  HANDLE held = CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(answers.Remember("https://b.example", PageAnswer::Block));
  CloseHandle(held);
  EXPECT_EQ(answers.Find("https://a.example"), PageAnswer::Allow);
  EXPECT_EQ(answers.Find("https://b.example"), std::nullopt);
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_[0].find("cannot be read (used by another program)"), std::string::npos) << log_[0];
}
#else
// Where the file cannot be read for this user (not for root, who reads every file).
TEST_F(AnswersFileTest, AFileThisUserCannotReadIsNotWrittenOver) {
  RememberedAnswers answers(path_, Log());
  ASSERT_TRUE(answers.Remember("https://a.example", PageAnswer::Allow));
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ASSERT_EQ(chmod(path_.c_str(), 0), 0);
  EXPECT_FALSE(answers.Remember("https://b.example", PageAnswer::Block));
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  EXPECT_EQ(answers.Find("https://a.example"), PageAnswer::Allow);
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_[0].find("cannot be read (permission denied)"), std::string::npos) << log_[0];
}
#endif

// A policy with a scripted user: each question waits for the test to answer it.
class PolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "vantrel-origins-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    answers_ = std::make_unique<RememberedAnswers>(path_);
  }
  void TearDown() override { platform::RemoveFile(path_); }

  void Make(const char* ini) {
    std::vector<SettingsProblem> problems;
    policy_ = std::make_unique<OriginPolicy>(
        ParseOriginSettings(ini, problems), "Vantrel.ini", *answers_,
        [this](const std::string& origin) {
          std::future<PageQuestionAnswer> answer;
          {
            std::lock_guard guard(lock_);
            asked_.push_back(origin);
            answer = next_answer_.get_future();
          }
          // A test that fails before it answers must not hang: the question then goes unanswered.
          if (answer.wait_for(kPatience) != std::future_status::ready) return PageQuestionAnswer::Closed;
          return answer.get();
        },
        [this](const std::string& text) { log_.push_back(text); }, 60);
  }

  OriginVerdict Decide(std::optional<std::string> header, std::optional<std::string> pc = std::nullopt) {
    return policy_->Decide(header, pc);
  }

  std::string path_;
  std::unique_ptr<RememberedAnswers> answers_;
  std::unique_ptr<OriginPolicy> policy_;
  std::promise<PageQuestionAnswer> next_answer_;
  std::vector<std::string> Asked() {
    std::lock_guard guard(lock_);
    return asked_;
  }

  std::mutex lock_;
  std::vector<std::string> asked_;
  std::vector<std::string> log_;
};

TEST_F(PolicyTest, RulesInTheirOrder) {
  Make("[Origins]\nallow=https://*.branch.example, https://shared.example\ndeny=https://bad.branch.example, "
       "https://shared.example, http://127.0.0.1:8080\nothers=deny\n");
  answers_->Remember("https://remembered.example", PageAnswer::Allow);
  answers_->Remember("https://blocked.example", PageAnswer::Block);
  struct Case {
    std::optional<std::string> header;
    std::optional<std::string> pc;
    bool allowed;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, true, "no Origin header"},
      {"http://127.0.0.1:8080", std::nullopt, true, "loopback"},
      {"https://localhost", std::nullopt, true, "loopback"},
      {"https://a.branch.example", std::nullopt, true, "allow=https://*.branch.example in Vantrel.ini line 2"},
      {"https://bad.branch.example", std::nullopt, false, "deny=https://bad.branch.example in Vantrel.ini line 3"},
      {"https://shared.example", std::nullopt, false, "deny=https://shared.example"},
      {"https://remembered.example", std::nullopt, true, "allowed by the user in "},
      {"https://blocked.example", std::nullopt, false, "blocked by the user in "},
      {"https://other.example", std::nullopt, false, "others=deny in Vantrel.ini line 4"},
      {"https://other.example", "https://other.example", true, "the \"/pc\" page of the same origin"},
      {"null", "null", false, "others=deny"},
      {"https://other.example", "https://a.branch.example", false, "others=deny"},
      {"http://a.example/x", std::nullopt, false, "holds no origin"},
  };
  for (const Case& c : cases) {
    const auto verdict = Decide(c.header, c.pc);
    EXPECT_EQ(verdict.allowed, c.allowed) << c.header.value_or("(none)");
    EXPECT_NE(verdict.reason.find(c.reason), std::string::npos) << verdict.reason;
  }
  EXPECT_TRUE(Asked().empty());
}

// What a plain request (the version document) is given: the rules' verdict, never the question.
TEST_F(PolicyTest, WithoutAskingStopsShortOfTheQuestion) {
  Make("[Origins]\nallow=https://counter.example\ndeny=https://bad.example\n");
  answers_->Remember("https://remembered.example", PageAnswer::Allow);
  const auto decide = [&](const char* origin) { return policy_->DecideWithoutAsking(std::string(origin), std::nullopt); };
  EXPECT_TRUE(decide("https://counter.example")->allowed);
  EXPECT_TRUE(decide("http://localhost:3000")->allowed);
  EXPECT_TRUE(decide("https://remembered.example")->allowed);
  EXPECT_FALSE(decide("https://bad.example")->allowed);
  EXPECT_FALSE(decide("https://unknown.example").has_value());  // others=ask: the user would be asked
  EXPECT_TRUE(Asked().empty());
}

TEST_F(PolicyTest, AnswersAreRememberedExceptForNull) {
  Make("");
  next_answer_.set_value(PageQuestionAnswer::Allow);
  EXPECT_TRUE(Decide("https://Counter.example").allowed);
  EXPECT_TRUE(Decide("https://counter.example:443").allowed);  // not asked again
  EXPECT_EQ(Asked(), std::vector<std::string>{"https://counter.example"});
  EXPECT_EQ(answers_->Find("https://counter.example"), PageAnswer::Allow);

  next_answer_ = {};
  next_answer_.set_value(PageQuestionAnswer::Allow);
  EXPECT_TRUE(Decide("null").allowed);
  EXPECT_EQ(answers_->Find("null"), std::nullopt);

  for (auto answer : {PageQuestionAnswer::Closed, PageQuestionAnswer::TimedOut, PageQuestionAnswer::NoDialog}) {
    next_answer_ = {};
    next_answer_.set_value(answer);
    const auto verdict = Decide("https://unanswered.example");
    EXPECT_FALSE(verdict.allowed);
    EXPECT_EQ(answers_->Find("https://unanswered.example"), std::nullopt);
    if (answer == PageQuestionAnswer::NoDialog) {
      EXPECT_NE(verdict.reason.find("add allow=https://unanswered.example under [Origins] in Vantrel.ini"),
                std::string::npos);
    }
  }
  next_answer_ = {};
  next_answer_.set_value(PageQuestionAnswer::Block);
  EXPECT_FALSE(Decide("https://ads.example").allowed);
  EXPECT_FALSE(Decide("https://ads.example").allowed);
  EXPECT_EQ(answers_->Find("https://ads.example"), PageAnswer::Block);
  EXPECT_EQ(Asked().size(), 6u);
}

// While a question is open, requests of the same origin wait for its answer, and those of other
// origins wait for their own turn: one question at a time.
TEST_F(PolicyTest, OneQuestionAtATimeAndTheSameAnswerForTheSameOrigin) {
  Make("");
  auto first = std::async(std::launch::async, [&] { return Decide("https://a.example").allowed; });
  ASSERT_TRUE(WaitUntil([&] { return !Asked().empty(); }));
  auto same = std::async(std::launch::async, [&] { return Decide("https://a.example").allowed; });
  auto other = std::async(std::launch::async, [&] { return Decide("https://b.example").allowed; });
  EXPECT_TRUE(Decide(std::nullopt).allowed);  // a program is let in meanwhile
  EXPECT_EQ(other.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(Asked().size(), 1u);

  std::promise<PageQuestionAnswer> answered;
  {
    std::lock_guard guard(lock_);
    std::swap(answered, next_answer_);  // the next question gets a fresh promise
  }
  answered.set_value(PageQuestionAnswer::Closed);  // refused, and remembered nowhere
  EXPECT_FALSE(first.get());
  EXPECT_FALSE(same.get());
  ASSERT_TRUE(WaitUntil([&] { return Asked().size() >= 2; }));
  EXPECT_EQ(Asked()[1], "https://b.example");
  {
    std::lock_guard guard(lock_);
    next_answer_.set_value(PageQuestionAnswer::Allow);
  }
  EXPECT_TRUE(other.get());
  EXPECT_EQ(Asked().size(), 2u);
}

}  // namespace
}  // namespace vantrel::admission
