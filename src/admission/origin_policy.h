#pragma once
// Which web pages may open a connection to the service, decided on every opening request before
// it is answered:
//   1. no Origin header: a program on this computer, not a page: allowed;
//   2. a header that holds no origin: refused;
//   3. a page from this computer's loopback (http or https on 127.0.0.1, localhost, [::1]): allowed;
//   4. listed under deny in Vantrel.ini: refused; listed under allow: allowed; anything else
//      when Vantrel.ini is damaged: refused (the rules below do not count then);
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
#include <vector>

#include "admission/origin_answers.h"
#include "admission/origin_settings.h"
#include "common/settings.h"
#include "desktop/page_question.h"

namespace vantrel::admission {

struct OriginVerdict {
  bool allowed = false;
  std::string origin;  // as serialised; the header made printable when it holds no origin
  std::string reason;  // the rule that decided, for the log
};

using AskUser = std::function<desktop::PageQuestionAnswer(const std::string& origin)>;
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
    desktop::PageQuestionAnswer answer = desktop::PageQuestionAnswer::Closed;
  };

  OriginVerdict AskOrRecall(const std::string& origin);
  OriginVerdict FromAnswer(const std::string& origin, desktop::PageQuestionAnswer answer, bool asked_here);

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

// The origin rules of the settings' layers (common/settings.h): those of the highest layer that
// holds [Origins], else of Vantrel.ini beside the executable (the last layer). A layer above the
// file that cannot be read makes the rules damaged: what it refused is unknown. `path` is set to
// the layer the rules come from; `log` gets the lines about faults.
OriginSettings LayeredOriginSettings(const std::vector<SettingsLayer>& layers, std::string& path,
                                     const std::function<void(const std::string&)>& log);

// Start-up: reads the origin rules from the settings' layers (logging each line it cannot read) and
// sets up the policy. The wait for an answer is 60 s; VANTREL_ASK_SECONDS sets another (for tests).
void LoadOriginPolicy();

// Whether a page may connect: `origin_header` is its Origin header (nullopt without one) and
// `pc_origin`, for a "/sign" request, the origin the connected "/pc" page was admitted with. May
// wait for the user's answer on the calling (handshake) thread. Returns the origin the page is
// admitted with (serialised; empty without an Origin header), or nullopt when it is refused, which
// is logged with the origin and the rule. Before LoadOriginPolicy every page is admitted.
std::optional<std::string> AdmitPage(const std::optional<std::string>& origin_header,
                                     const std::optional<std::string>& pc_origin);

// The origin (serialised) of a page whose Origin header is `origin_header` when the rules let it in
// without asking the user (a plain HTTP request, such as GET /version.json, never brings up the
// question); nullopt for a page refused or one the user would be asked about, and before
// LoadOriginPolicy.
std::optional<std::string> OriginLetInWithoutAsking(const std::string& origin_header);

// The tray's "Forget allowed pages": empties Vantrel.origins.
void ForgetAnsweredPages();

}  // namespace vantrel::admission
