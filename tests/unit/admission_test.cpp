#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <filesystem>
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
#ifndef _WIN32
#include "platform/codepage_posix.h"
#endif
#include "platform/files.h"
#include "platform/regular_file.h"

namespace vantrel::admission {
namespace {

using desktop::PageQuestionAnswer;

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

std::optional<std::string> Ansi(std::string_view text) { return std::string(text) + "|ansi"; }

#ifndef _WIN32
// The code page of a Chinese Windows, forced whatever this machine's locale.
std::optional<std::string> Gbk(std::string_view text) { return platform::ConvertCodeSetExactly("GBK", "UTF-8", text); }
#endif

std::string Utf16(std::string_view ascii, bool big_endian) {
  std::string out;
  for (char c : ascii) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  return out;
}

TEST(OriginSettings, FileTextInEitherEncoding) {
  const std::string body = "[Origins]\r\nallow=https://counter.example\r\n";
  const auto text = [](std::string_view bytes) {
    const SettingsText read = SettingsTextOf(bytes, &Ansi);
    EXPECT_EQ(read.fault, "") << read.encoding;
    return read.utf8;
  };
  EXPECT_EQ(text(body), body);
  EXPECT_EQ(text("\xEF\xBB\xBF" + body), body);
  const std::string utf8_comment = "; \xE6\x9F\x9C\xE5\x8F\xB0\r\n" + body;  // "柜台"
  EXPECT_EQ(text(utf8_comment), utf8_comment);
  EXPECT_EQ(text("\xFF\xFE" + Utf16("; " + body, false)), "; " + body);
  EXPECT_EQ(text("\xFE\xFF" + Utf16("; " + body, true)), "; " + body);
  // Without a byte-order mark UTF-16 is told by where its NULs fall, a Chinese comment aside.
  EXPECT_EQ(text(std::string("\x1C\x67\x0F\x5C", 4) + Utf16("\r\n" + body, false)), "\xE6\x9C\x9C\xE5\xB0\x8F\r\n" + body);
  EXPECT_EQ(text(Utf16(body, true)), body);
  // A comment in code page 936 is no UTF-8: the text goes through the ANSI conversion, and the
  // settings read the same whatever the comment became.
  const std::string gbk_comment = "; \xB9\xF1\xCC\xA8\r\n" + body;
  EXPECT_EQ(text(gbk_comment), gbk_comment + "|ansi");
  const auto reads_cleanly = [&](AnsiToUtf8 code_page_936) {
    std::vector<SettingsProblem> problems;
    const auto settings = ReadOriginSettingsFile(gbk_comment, code_page_936, problems);
    EXPECT_EQ(Texts(settings.allow), std::vector<std::string>{"https://counter.example@3"});
    EXPECT_TRUE(problems.empty());
    EXPECT_FALSE(settings.damaged);
  };
#ifdef _WIN32
  if (GetACP() == 936) reads_cleanly(&platform::AnsiToUtf8Exactly);
#else
  reads_cleanly(&Gbk);
#endif
}

TEST(OriginSettings, OldMacLineEndsAreLinesNotDamage) {
  std::vector<SettingsProblem> problems;
  const auto settings = ParseOriginSettings("[Origins]\rallow=https://counter.example\r\rothers=deny\r", problems);
  EXPECT_EQ(Texts(settings.allow), std::vector<std::string>{"https://counter.example@2"});
  EXPECT_EQ(settings.others_line, 4);
  EXPECT_TRUE(problems.empty());
  EXPECT_FALSE(settings.damaged);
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
// the read fail (here for a service that has not read it yet); the answers in it stay.
TEST_F(AnswersFileTest, AFileHeldOpenByAnotherProgramIsNotWrittenOver) {
  ASSERT_TRUE(RememberedAnswers(path_, Log()).Remember("https://a.example", PageAnswer::Allow));
  RememberedAnswers answers(path_, Log());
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
// (A service that has read the file before knows what it holds while its size and time stay.)
TEST_F(AnswersFileTest, AFileThisUserCannotReadIsNotWrittenOver) {
  ASSERT_TRUE(RememberedAnswers(path_, Log()).Remember("https://a.example", PageAnswer::Allow));
  RememberedAnswers answers(path_, Log());
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ASSERT_EQ(chmod(path_.c_str(), 0), 0);
  EXPECT_FALSE(answers.Remember("https://b.example", PageAnswer::Block));
  ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
  EXPECT_EQ(answers.Find("https://a.example"), PageAnswer::Allow);
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_[0].find("cannot be read (permission denied)"), std::string::npos) << log_[0];
}
#endif

std::atomic<int> g_answer_reads{0};
platform::FileReadResult CountedRead(const std::string& path, std::string& contents) {
  ++g_answer_reads;
  return ReadAnswersFile(path, contents);
}

// The file is read once, and again when its size or its time of change differs: an edit by hand
// counts at the next look-up, unknown pages cost no read each.
TEST_F(AnswersFileTest, ReadAgainOnlyWhenTheFileChanges) {
  g_answer_reads = 0;
  ASSERT_TRUE(platform::ReplaceWholeFile(path_, "https://a.example allow\n"));
  RememberedAnswers answers(path_, Log(), &CountedRead);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(answers.Find("https://a.example"), PageAnswer::Allow);
    EXPECT_EQ(answers.Find("https://unknown" + std::to_string(i) + ".example"), std::nullopt);
  }
  EXPECT_EQ(g_answer_reads, 1);

  // The same size, a later time: read again.
  const auto changed = std::filesystem::last_write_time(path_);
  ASSERT_TRUE(platform::ReplaceWholeFile(path_, "https://a.example block\n"));
  std::filesystem::last_write_time(path_, changed + std::chrono::seconds(2));
  EXPECT_EQ(answers.Find("https://a.example"), PageAnswer::Block);
  EXPECT_EQ(g_answer_reads, 2);
  // Another size, the same time: read again.
  ASSERT_TRUE(platform::ReplaceWholeFile(path_, "https://a.example allow\nhttps://b.example block\n"));
  std::filesystem::last_write_time(path_, changed + std::chrono::seconds(2));
  EXPECT_EQ(answers.Find("https://b.example"), PageAnswer::Block);
  EXPECT_EQ(g_answer_reads, 3);

  // Its own write needs no read; a removed file is an empty list, and one put back is read.
  ASSERT_TRUE(answers.Remember("https://c.example", PageAnswer::Allow));
  EXPECT_EQ(answers.Find("https://c.example"), PageAnswer::Allow);
  EXPECT_EQ(g_answer_reads, 3);
  ASSERT_TRUE(platform::RemoveFile(path_));
  EXPECT_EQ(answers.Find("https://a.example"), std::nullopt);
  ASSERT_TRUE(platform::ReplaceWholeFile(path_, "https://a.example allow\n"));
  EXPECT_EQ(answers.Find("https://a.example"), PageAnswer::Allow);
  EXPECT_TRUE(log_.empty());
}

// A file beyond the bound, or what is no plain file, holds no answers, is said once in the log
// until it changes, and is never written over.
TEST_F(AnswersFileTest, AFileTooLargeOrNotPlainHoldsNoAnswersAndStays) {
  const std::string line = "https://a.example allow\n";
  std::string large = line;
  large.resize(kMaxAnswersFileBytes + 1, '#');
  ASSERT_TRUE(platform::ReplaceWholeFile(path_, large));
  RememberedAnswers answers(path_, Log());
  EXPECT_EQ(answers.Find("https://a.example"), std::nullopt);
  EXPECT_EQ(answers.Find("https://b.example"), std::nullopt);
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_NE(log_[0].find(path_ + " holds 1048577 bytes, more than the 1048576 an answers file may hold"),
            std::string::npos) << log_[0];
  EXPECT_FALSE(answers.Remember("https://b.example", PageAnswer::Allow));
  EXPECT_FALSE(answers.ForgetAll());
  EXPECT_EQ(log_.size(), 3u);  // each refused write is said
  EXPECT_EQ(Contents(), large);

  // Back within the bound: read as usual.
  large.resize(kMaxAnswersFileBytes, '#');
  ASSERT_TRUE(platform::ReplaceWholeFile(path_, large));
  EXPECT_EQ(answers.Find("https://a.example"), PageAnswer::Allow);

  // A directory in the file's place.
  ASSERT_TRUE(platform::RemoveFile(path_));
  ASSERT_TRUE(platform::MakeDirectory(path_));
  log_.clear();
  EXPECT_EQ(answers.Find("https://a.example"), std::nullopt);
  EXPECT_FALSE(answers.Remember("https://b.example", PageAnswer::Allow));
  EXPECT_TRUE(std::filesystem::is_directory(path_));
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_[0].find(path_ + " is not a plain file"), std::string::npos) << log_[0];
  std::filesystem::remove(path_);
}

#ifndef _WIN32
// A FIFO in the file's place is never opened in a way that waits for a writer.
TEST_F(AnswersFileTest, AFifoInTheFilesPlaceNeverHoldsALookUp) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  RememberedAnswers answers(path_, Log());
  auto looked = std::async(std::launch::async, [&] {
    return std::make_pair(answers.Find("https://a.example"), answers.Remember("https://a.example", PageAnswer::Allow));
  });
  ASSERT_EQ(looked.wait_for(kPatience), std::future_status::ready) << "a look-up waits on the FIFO";
  EXPECT_EQ(looked.get(), std::make_pair(std::optional<PageAnswer>{}, false));
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  // Put there after the look: the open does not wait either.
  std::string contents;
  EXPECT_EQ(platform::ReadRegularFile(path_, kMaxAnswersFileBytes, contents).outcome,
            platform::FileReadResult::OpenFailed);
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
    Make(ParseOriginSettings(ini, problems));
  }
  void Make(OriginSettings settings) {
    policy_ = std::make_unique<OriginPolicy>(
        std::move(settings), "Vantrel.ini", *answers_,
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

// What a damaged Vantrel.ini lets in: nothing beyond its allow list, whatever it says of others and
// whatever the user answered before. Each file says others=allow before a deny line the damage
// might take away.
TEST_F(PolicyTest, DamagedSettingsFilesLetInOnlyTheirAllowList) {
  answers_->Remember("https://remembered.example", PageAnswer::Allow);
  const std::string good = "[Origins]\r\nothers=allow\r\nallow=https://counter.example\r\ndeny=https://evil.example\r\n";
  const std::string utf16_le = Utf16(good, false), utf16_be = Utf16(good, true);
  struct Case {
    const char* name;
    std::string bytes;
    AnsiToUtf8 ansi;
    // Verdicts for counter (allow), evil (deny), other (others) and remembered: A allowed, R refused.
    const char* verdicts;
    int damaged_line;  // -1: not damaged
  };
  const std::vector<Case> cases = {
      {"as written", good, &Ansi, "ARAA", -1},
#ifndef _WIN32
      // A power cut's NULs in a file with a GBK comment: the text goes on after them.
      {"GBK with NULs", "; \xB9\xF1\xCC\xA8\r\n[Origins]\r\nothers=allow\r\n" + std::string(6, '\0') +
                            "\r\nallow=https://counter.example\r\n", &Gbk, "ARRR", 4},
      {"GBK cut inside a character", "; \xB9\xF1\xCC\r\n" + good, &Gbk, "ARRR", 0},
#endif
      {"a section line without ]", "[Origins]\r\nothers=allow\r\nallow=https://counter.example\r\n[Origins\r\n"
                                   "deny=https://evil.example\r\n", &Ansi, "ARRR", 4},
      {"cut short in the section line", "[Origins]\r\nothers=allow\r\nallow=https://counter.example\r\n[Orig", &Ansi,
       "ARRR", 4},
      {"UTF-16LE without byte-order mark", utf16_le, &Ansi, "ARAA", -1},
      {"UTF-16BE without byte-order mark", utf16_be, &Ansi, "ARAA", -1},
      {"UTF-16 in both byte orders", utf16_le.substr(0, 40) + utf16_be.substr(40), &Ansi, "RRRR", 0},
      {"UTF-16LE with a lone surrogate", "\xFF\xFE" + utf16_le + std::string("\x00\xD8", 2), &Ansi, "ARRR", 0},
      {"invalid UTF-8 after its byte-order mark", "\xEF\xBB\xBF; caf\xC3\r\n" + good, &Ansi, "ARRR", 0},
      {"neither UTF-8 nor the code page", "; caf\xC3\r\n" + good, [](std::string_view) -> std::optional<std::string> {
         return std::nullopt;
       }, "ARRR", 0},
      {"NULs at the end of a UTF-8 file", good + std::string(512, '\0'), &Ansi, "ARRR", 5},
      {"a control byte in a comment", "; \x1B[0m\r\n" + good, &Ansi, "ARRR", 1},
  };
  for (const Case& c : cases) {
    std::vector<SettingsProblem> problems;
    const OriginSettings settings = ReadOriginSettingsFile(c.bytes, c.ansi, problems);
    EXPECT_EQ(settings.damaged ? settings.damaged_line : -1, c.damaged_line) << c.name;
    EXPECT_EQ(settings.damaged, !problems.empty()) << c.name;
    Make(settings);
    std::string verdicts;
    for (const char* page : {"https://counter.example", "https://evil.example", "https://other.example",
                             "https://remembered.example"}) {
      const auto verdict = policy_->DecideWithoutAsking(std::string(page), std::nullopt);
      verdicts += !verdict ? '?' : verdict->allowed ? 'A' : 'R';
      if (verdict && !verdict->allowed && settings.damaged && std::string(page) != "https://evil.example") {
        EXPECT_NE(verdict->reason.find("only pages listed under allow"), std::string::npos) << verdict->reason;
      }
    }
    EXPECT_EQ(verdicts, c.verdicts) << c.name;
  }
  EXPECT_TRUE(Asked().empty());
}

// The same page with a final dot on its host ("evil.example." is the same DNS name) meets the
// same entries, exact or "*.", in either list, however the entry itself is written.
TEST_F(PolicyTest, AHostsFinalDotMeetsTheSameEntries) {
  Make("[Origins]\nallow=https://counter.example, https://*.branch.example, http://dotted.example.:8080\n"
       "deny=https://evil.example, http://evil.test:8000, https://*.bad.example., https://bad.branch.example\n"
       "others=allow\n");
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"https://evil.example.", "deny=https://evil.example"},
      {"HTTPS://EVIL.EXAMPLE.:443", "deny=https://evil.example"},
      {"http://evil.test.:8000", "deny=http://evil.test:8000"},
      {"https://x.bad.example.", "deny=https://*.bad.example"},
      {"https://x.bad.example", "deny=https://*.bad.example"},
      {"https://bad.branch.example.", "deny=https://bad.branch.example"},
      {"https://counter.example.", "allow=https://counter.example"},
      {"https://a.branch.example.", "allow=https://*.branch.example"},
      {"http://dotted.example:8080", "allow=http://dotted.example:8080"},
      {"https://evil.example..", "holds no origin"},
      {"https://.", "holds no origin"},
      {"https://evil.example.evil", "others=allow"},
  };
  for (const auto& [page, reason] : cases) {
    const auto verdict = policy_->DecideWithoutAsking(std::string(page), std::nullopt);
    ASSERT_TRUE(verdict) << page;
    EXPECT_NE(verdict->reason.find(reason), std::string::npos) << page << ": " << verdict->reason;
  }
  EXPECT_EQ(ParseOrigin("http://evil.test.:8000")->Serialised(), "http://evil.test:8000");
  EXPECT_EQ(ParseOriginPattern("https://*.bad.example.")->Text(), "https://*.bad.example");
}

}  // namespace
}  // namespace vantrel::admission
