#pragma once
// Which web pages may open a connection to the service, decided on every opening request before
// it is answered:
//   1. no Origin header: a program on this computer, not a page: allowed;
//   2. a header that holds no origin: refused;
//   3. a page from this computer's loopback (http or https on 127.0.0.1, localhost, [::1]): allowed;
//   4. listed under deny in Vantrel.ini: refused; listed under allow: allowed;
//   5. a "/sign" page of the same origin as the connected "/pc" page: allowed (a "null" origin
//      names no one page, so it never counts as the same);
//   6. remembered as allowed or blocked in Vantrel.origins: as remembered;
//   7. otherwise as `others` says; `ask` puts the question to the user, one question at a time.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui.h"
#include "transport/client.h"
#include "transport/handshake.h"
#include "transport/origin_answers.h"
#include "transport/origin_settings.h"

namespace vantrel::transport {

struct OriginVerdict {
  bool allowed = false;
  std::string origin;  // as serialised; the header made printable when it holds no origin
  std::string reason;  // the rule that decided, for the log
};

using AskUser = std::function<platform::PageQuestionAnswer(const std::string& origin)>;
using LogLine = std::function<void(const std::string& text)>;

class OriginPolicy {
 public:
  // Requests that may wait for the user's answer at once; further ones are refused at once, so
  // that waiting pages never take the places of other clients' handshakes.
  static constexpr int kMaxWaiting = 32;

  OriginPolicy(OriginSettings settings, std::string settings_path, RememberedAnswers& answers, AskUser ask,
               LogLine log, int wait_seconds);

  // `origin_header`: the Origin header's value, nullopt without one. `pc_origin`: for a "/sign"
  // request, the origin of the "/pc" page that is connected. May wait for the user's answer.
  OriginVerdict Decide(const std::optional<std::string>& origin_header, const std::optional<std::string>& pc_origin);
  // The same rules short of the question: nullopt where the user would be asked.
  std::optional<OriginVerdict> DecideWithoutAsking(const std::optional<std::string>& origin_header,
                                                   const std::optional<std::string>& pc_origin);

 private:
  struct Question {
    std::string origin;
    bool answered = false;
    platform::PageQuestionAnswer answer = platform::PageQuestionAnswer::Closed;
  };

  OriginVerdict AskOrRecall(const std::string& origin);
  OriginVerdict FromAnswer(const std::string& origin, platform::PageQuestionAnswer answer, bool asked_here);

  const OriginSettings settings_;
  const std::string settings_path_;
  RememberedAnswers& answers_;
  const AskUser ask_;
  const LogLine log_;
  const int wait_seconds_;

  std::mutex lock_;  // guards the three below
  std::condition_variable changed_;
  std::shared_ptr<Question> asking_;  // the question on screen, if any
  int waiting_ = 0;
};

// Start-up: reads Vantrel.ini beside the executable (logging each line it cannot read) and sets
// up the policy. The wait for an answer is 60 s; VANTREL_ASK_SECONDS sets another (for tests).
void LoadOriginPolicy();

// Whether the page that sent `request` may connect in `roles`; may wait for the user's answer on
// the calling (handshake) thread. A refusal is logged with the origin and the rule. An allowed
// "/pc" client is remembered with its origin, for its "/sign" page.
bool AdmitPage(std::string_view request, const Roles& roles, const ClientRef& client);

// The origin of the page that sent `request` when the rules let it in without asking the user
// (a plain HTTP request, such as GET /version.json, never brings up the question); nullopt for a
// request without an Origin header, a page refused, or one the user would be asked about.
std::optional<std::string> OriginLetInWithoutAsking(std::string_view request);

// The tray's "Forget allowed pages": empties Vantrel.origins.
void ForgetAnsweredPages();

}  // namespace vantrel::transport
