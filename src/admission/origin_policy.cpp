/*
 * Decides whether a page may connect, with the reason for the log. AdmitPage hands the request to
 * the policy object, whose DecideWithoutAsking runs the fixed rules in order; where none settles
 * it, AskOrRecall queues the request behind any open question and then puts its own to the user.
 * FromAnswer turns the answer into a verdict and has a fresh allow or block remembered.
 * LoadOriginPolicy picks the settings layer and builds the policy; it has to run before requests
 * arrive, since the policy pointer is read without a lock.
 */
#include "admission/origin_policy.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "common/log.h"
#include "common/log_text.h"
#include "common/ini_value.h"
#include "common/paths.h"
#include "common/settings.h"
#include "platform/codepage.h"
#include "platform/event_log.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "platform/system_error.h"

namespace vantrel::admission {
namespace {

using desktop::PageQuestionAnswer;

constexpr std::string_view kTag = "origin";
constexpr int kDefaultWaitSeconds = 60;
constexpr long kLongestWaitSeconds = 24 * 3600;  // well inside the dialog timer's milliseconds

OriginVerdict Allowed(std::string origin, std::string reason) { return {true, std::move(origin), std::move(reason)}; }
OriginVerdict Refused(std::string origin, std::string reason) { return {false, std::move(origin), std::move(reason)}; }

// The first match in list order wins, and its line number is the one the verdict's reason names.
const ListedOrigin* FindListed(const std::vector<ListedOrigin>& list, const Origin& origin) {
  for (const ListedOrigin& entry : list) {
    if (entry.pattern.Matches(origin)) return &entry;
  }
  return nullptr;
}

}  // namespace

// `answers` is kept by reference and must outlive the policy; LoadOriginPolicy passes a
// function-local static.
OriginPolicy::OriginPolicy(OriginSettings settings, std::string settings_path, RememberedAnswers& answers,
                           AskUser ask, LogLine log, int wait_seconds)
    : settings_(std::move(settings)),
      settings_path_(std::move(settings_path)),
      answers_(answers),
      ask_(std::move(ask)),
      log_(std::move(log)),
      wait_seconds_(wait_seconds) {}

OriginVerdict OriginPolicy::Decide(const std::optional<std::string>& origin_header,
                                   const std::optional<std::string>& pc_origin) {
  if (auto verdict = DecideWithoutAsking(origin_header, pc_origin)) return *verdict;
  return AskOrRecall(ParseOrigin(*origin_header)->Serialised());  // only a readable origin gets here
}

std::optional<OriginVerdict> OriginPolicy::DecideWithoutAsking(const std::optional<std::string>& origin_header,
                                                               const std::optional<std::string>& pc_origin) {
  if (!origin_header) return Allowed({}, "no Origin header: a program on this computer");
  const auto origin = ParseOrigin(*origin_header);
  if (!origin) return Refused(Quoted(*origin_header), "the Origin header holds no origin");
  const std::string name = origin->Serialised();
  if (IsLoopbackPage(*origin)) return Allowed(name, "a page of this computer's loopback");
  const std::string where = " in " + settings_path_ + " line ";
  if (const ListedOrigin* entry = FindListed(settings_.deny, *origin)) {
    return Refused(name, "deny=" + entry->pattern.Text() + where + std::to_string(entry->line));
  }
  if (const ListedOrigin* entry = FindListed(settings_.allow, *origin)) {
    return Allowed(name, "allow=" + entry->pattern.Text() + where + std::to_string(entry->line));
  }
  if (settings_.damaged) {
    return Refused(name, "not listed under allow, and " + settings_path_ +
                             (settings_.damaged_line ? " line " + std::to_string(settings_.damaged_line) : std::string()) +
                             " cannot be read: until it is mended only pages listed under allow are let in");
  }
  if (pc_origin && *pc_origin == name && !origin->IsNull()) {
    return Allowed(name, "the \"/pc\" page of the same origin is connected");
  }
  if (!origin->IsNull()) {
    if (const auto answer = answers_.Find(name)) {
      if (*answer == PageAnswer::Allow) return Allowed(name, "allowed by the user in " + answers_.path());
      return Refused(name, "blocked by the user in " + answers_.path());
    }
  }
  switch (settings_.others) {
    case OthersRule::Allow:
      return Allowed(name, "others=allow" + where + std::to_string(settings_.others_line));
    case OthersRule::Deny:
      return Refused(name, "others=deny" + where + std::to_string(settings_.others_line));
    case OthersRule::Ask:
      break;
  }
  // Undecided: Decide goes on to the question, while OriginLetInWithoutAsking treats the page as
  // not let in.
  return std::nullopt;
}

// One question at a time is kept by asking_, not by lock_: the lock is released while the user
// thinks, so that further requests can join the open question, queue or be refused meanwhile.
OriginVerdict OriginPolicy::AskOrRecall(const std::string& origin) {
  std::unique_lock guard(lock_);
  // The count includes the request whose own question is on screen: with 32 inside, the 33rd is
  // refused without waiting.
  if (waiting_ >= kMaxWaiting) return Refused(origin, "too many pages are waiting for the user's answer");
  ++waiting_;
  // Declared after `guard` and so destroyed before it: the count goes down with lock_ still held,
  // whichever return is taken.
  struct Leave {
    int& waiting;
    ~Leave() { --waiting; }
  } leave{waiting_};
  for (;;) {
    if (asking_ && asking_->origin == origin) {
      // The same page asks again while its question is open: it gets the same answer.
      const std::shared_ptr<Question> question = asking_;
      // The local shared pointer keeps this question alive: by the time the thread wakes, asking_
      // has been reset and may already hold another page's question.
      changed_.wait(guard, [&] { return question->answered; });
      return FromAnswer(origin, question->answer, false);
    }
    if (!asking_) break;
    // Waking is no proof of a turn, so the loop looks again. With A's question open and B and C
    // queued, B may open its own when A's ends; C then waits once more, or shares B's answer if it
    // has the same origin.
    changed_.wait(guard);  // one question at a time: queue behind the open one
  }
  // An answer given while this request waited in the queue holds for it too.
  if (origin != "null") {
    // The answers' own lock is taken here inside lock_, so nothing run under that one, its log
    // callback included, may call back into the policy.
    if (const auto answer = answers_.Find(origin)) {
      return FromAnswer(origin, *answer == PageAnswer::Allow ? PageQuestionAnswer::Allow : PageQuestionAnswer::Block,
                        false);
    }
  }
  const auto question = std::make_shared<Question>();
  question->origin = origin;
  // Set before the lock is released; otherwise a second request could slip in and open another
  // question.
  asking_ = question;
  guard.unlock();
  const PageQuestionAnswer answer = ask_(origin);
  // Remembers the answer while asking_ is still set, so that queued requests for the same origin
  // find it in the table once they wake. It also keeps the file write outside lock_.
  const OriginVerdict verdict = FromAnswer(origin, answer, true);
  guard.lock();
  question->answer = answer;
  question->answered = true;
  asking_.reset();
  // Requests sharing this question and requests queued behind it wait on the same condition
  // variable, so waking just one could pick the wrong kind.
  changed_.notify_all();
  return verdict;
}

// `asked_here` is true just for the thread that called ask_, so an answer shared by several
// requests is logged and stored once. A closed or timed-out question refuses this request but
// stores nothing, so a later request asks again.
OriginVerdict OriginPolicy::FromAnswer(const std::string& origin, PageQuestionAnswer answer, bool asked_here) {
  // A "null" origin names no one page (every page opened from a file has it, and so has any
  // sandboxed frame of any site), so an answer for it holds for that one request only.
  const bool remembered = origin != "null";
  switch (answer) {
    case PageQuestionAnswer::Allow:
      if (asked_here) {
        log_("the user allowed " + Printable(origin));
        if (remembered) answers_.Remember(origin, PageAnswer::Allow);  // a failure is logged there
      }
      return Allowed(origin, "allowed by the user");
    case PageQuestionAnswer::Block:
      if (asked_here) {
        log_("the user blocked " + Printable(origin));
        if (remembered) answers_.Remember(origin, PageAnswer::Block);  // a failure is logged there
      }
      return Refused(origin, "blocked by the user");
    case PageQuestionAnswer::Closed:
      return Refused(origin, "the user closed the question without an answer");
    case PageQuestionAnswer::TimedOut:
      return Refused(origin, "no answer to the question within " + std::to_string(wait_seconds_) + " s");
    case PageQuestionAnswer::NoDialog:
      break;
  }
  return Refused(origin, "others=ask, and this system has no dialog to ask the user; to let this page in, add allow=" +
                             Printable(origin) + " under [Origins] in " + settings_path_ + " (or set others=allow there)");
}

namespace {

std::unique_ptr<OriginPolicy>& Policy() {
  static std::unique_ptr<OriginPolicy> policy;  // set at start-up, before the listener opens
  return policy;
}

// atol gives 0 for text that is no number, which selects the default: "90" waits 90 s, "abc" 60 s,
// and "100000" is cut to 86400 s.
int WaitSeconds() {
  const char* text = std::getenv("VANTREL_ASK_SECONDS");
  const long seconds = text ? std::atol(text) : 0;
  return seconds > 0 ? static_cast<int>(std::min(seconds, kLongestWaitSeconds)) : kDefaultWaitSeconds;
}

// One object for the policy and for ForgetAnsweredPages, so that both use the same lock and cache.
RememberedAnswers& Answers() {
  static RememberedAnswers answers(InDataDirectory(kAnswersFileName),
                                   [](const std::string& text) { WriteLog(kTag, text); });
  return answers;
}

}  // namespace

// Layers come highest first, and the first that counts decides alone: lists from different layers
// are not merged.
OriginSettings LayeredOriginSettings(const std::vector<SettingsLayer>& layers, std::string& path,
                                     const std::function<void(const std::string&)>& log) {
  path = layers.empty() ? std::string() : layers.back().name;
  OriginSettings settings;
  for (const SettingsLayer& layer : layers) {
    if (layer.state == SettingsLayer::State::Unreadable) {
      // What the administrators set there is unknown: it may have refused something.
      path = layer.name;
      settings.others = OthersRule::Deny;
      settings.damaged = true;
      log(layer.name + " cannot be read (" + layer.problem + "); pages not listed are refused");
      return settings;
    }
    if (layer.state != SettingsLayer::State::Read) continue;
    std::vector<SettingsProblem> problems;
    OriginSettings read = ReadOriginSettingsFile(layer.text, &platform::AnsiToUtf8Exactly, problems);
    // A source above the file counts when it holds [Origins], and also when it is damaged (bytes
    // of no text, a section line without its "]"): it may have meant to refuse something.
    if (layer.policy && !read.damaged &&
        !IniHasSection(SettingsTextOf(layer.text, &platform::AnsiToUtf8Exactly).utf8, "Origins")) {
      // `path` and `settings` are still untouched here, so a lower layer can decide. A layer
      // without the `policy` mark counts even when it has no [Origins].
      continue;
    }
    path = layer.name;
    settings = std::move(read);
    for (const SettingsProblem& problem : problems) {
      const std::string where = problem.line ? " line " + std::to_string(problem.line) : std::string();
      log(layer.name + where + ": " + problem.text);  // the text is ASCII
    }
    if (settings.damaged) {
      log(layer.name + " is damaged: only pages listed under allow are let in (neither others, the user's "
                       "remembered answers nor the \"/sign\" page's rule count) until it is mended");
    }
    return settings;
  }
  // No layer counted: the default settings apply, and `path` still names the last layer.
  return settings;
}

namespace {

// A settings source that cannot be read or holds mistakes: the log's line, and the system's log for
// the site's monitoring.
void SettingsFault(const std::string& text) {
  WriteReservedLog(kTag, text);
  platform::WriteSystemEvent(platform::SystemEvent::ConfigurationFault, text);
}

}  // namespace

void LoadOriginPolicy() {
  std::string path;
  OriginSettings settings = LayeredOriginSettings(SettingsLayers(), path, &SettingsFault);
  const int wait_seconds = WaitSeconds();
  // The dialog gets the wait in milliseconds, at most 86,400,000 and so within an int; the policy
  // gets the seconds for its time-out reason.
  Policy() = std::make_unique<OriginPolicy>(
      std::move(settings), path, Answers(),
      [wait_seconds](const std::string& origin) { return desktop::AskAboutPage(origin, wait_seconds * 1000); },
      [](const std::string& text) { WriteLog(kTag, text); }, wait_seconds);
}

std::optional<std::string> AdmitPage(const std::optional<std::string>& origin_header,
                                     const std::optional<std::string>& pc_origin) {
  if (!Policy()) return origin_header.value_or(std::string());
  const OriginVerdict verdict = Policy()->Decide(origin_header, pc_origin);
  if (!verdict.allowed) {
    // A page that tries again and again is written once a minute, with its count.
    WriteRepeatedLog(kTag, "refused " + Printable(verdict.origin) + ": " + verdict.reason);
    return std::nullopt;
  }
  // An empty string still means admitted; only nullopt is a refusal, so callers have to test the
  // optional and not the text.
  return origin_header ? verdict.origin : std::string();
}

std::optional<std::string> OriginLetInWithoutAsking(const std::string& origin_header) {
  if (!Policy()) return std::nullopt;
  // Passing no "/pc" origin keeps the rule about the connected page out of this decision.
  const auto verdict = Policy()->DecideWithoutAsking(origin_header, std::nullopt);
  if (!verdict || !verdict->allowed) return std::nullopt;
  return verdict->origin;
}

void ForgetAnsweredPages() {
  if (Answers().ForgetAll()) WriteLog(kTag, "the user forgot every answered page");  // a failure is logged there
}

}  // namespace vantrel::admission
