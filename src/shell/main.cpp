// The service's entry: brings the service up in a fixed order and runs the main thread's message
// loop until "Exit" ends the process.
#include <optional>
#include <string>
#include <string_view>

#include "admission/origin_policy.h"
#include "camera/frame_stream.h"
#include "common/ini_value.h"
#include "common/log.h"
#include "common/outbound.h"
#include "common/paths.h"
#include "common/settings.h"
#include "crash/crash.h"
#include "crash/crash_threads.h"
#include "desktop/ui.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/report.h"
#include "platform/service_control.h"
#include "platform/thread.h"
#include "protocol/dispatcher.h"
#include "screen/extern_window.h"
#include "screen/pad_cleanup.h"
#include "screen/pc_connection.h"
#include "shell/autorun.h"
#include "shell/crash_report.h"
#include "shell/display_check.h"
#include "shell/guardian_link.h"
#include "shell/port_notice.h"
#include "shell/sign_goodbye.h"
#include "shell/version.h"
#include "transport/listener.h"
#include "transport/policy_responder.h"
#include "transport/port_opener.h"
#include "webkit/http_responder.h"

namespace {

// The one WebSocket server, made by start-up before the outbound sink can reach it; it lives as
// long as the process.
vantrel::transport::WebSocketServer* g_server = nullptr;
vantrel::transport::PolicyResponder* g_policy = nullptr;

// `[Security] other_users=` of Vantrel.ini: whether programs of other users and sessions are served.
vantrel::transport::OtherUsers OtherUsersSetting() {
  using namespace vantrel;
  bool valid = true;
  const auto rule =
      transport::OtherUsersFromSetting(IniFileValue(BesideExecutable("Vantrel.ini"), "Security", "other_users"), valid);
  if (!valid) WriteLog("security", "Vantrel.ini: [Security] other_users is neither refuse nor allow; other users are refused");
  return rule;
}

void SendToPcPage(std::string_view text) { g_server->SendToPc(text); }
void SendToSignPage(std::string_view text) { g_server->SendToSign(text); }

// The "Exit" path's last step on the main thread: the exit line, and the guardian told that this
// end is on purpose.
void EndOnPurpose() {
  vantrel::LogExit();
  vantrel::TellGuardianOrderedEnd(vantrel::service_control::kExitAsked);
}

}  // namespace

int main() {
  using namespace vantrel;
  crash::GiveThreadsCrashStacks();
  TakeGuardianLink();
  // The application framework of the original desktop toolkit would be initialised here; nothing
  // of it is used, so with this toolchain there is nothing to do.

  // The wiring: platform code reports to the log; the commands and the devices reach the pages
  // through the transport's clients; the transport asks the admission which pages may connect and
  // the kit's rule how far a "/sign" page's goodbye reaches, answers plain HTTP with the web kit
  // (its version document readable by the pages the admission lets in without asking) and hands
  // the pages' messages to the commands.
  platform::SetReportSink(&WriteLog);
  // The log and the images of the devices hold personal data: on Linux no other user reads them.
  platform::KeepNewFilesToTheUser();
  const transport::PageHooks page_hooks{
      .admit = [](const transport::PageRequest& page) { return admission::AdmitPage(page.origin_header, page.pc_origin); },
      .sign_goodbye = &SignPageGoodbye,
      .answer_http =
          [](const RequestHead& request) {
            return webkit::AnswerHttpRequest(request, &admission::OriginLetInWithoutAsking);
          },
      .message = &protocol::HandlePageMessage,
      .pc_connected = &screen::OnPcClientConnected,
      .goodbye = &screen::ClosePageAndPad,
  };
  const transport::OtherUsers other_users = OtherUsersSetting();
  g_server = new transport::WebSocketServer(page_hooks, {}, other_users);
  g_policy = new transport::PolicyResponder({}, other_users);
  SetOutboundSink({&SendToPcPage, &SendToSignPage});

  if (!platform::HasModuleHandle()) {
    platform::PrintFailure("错误: GetModuleHandle 失败\n");
    return 1;
  }
  if (!platform::AcquireSingleInstance(ExecutableFileName())) {
    TellGuardianOrderedEnd(service_control::kExitSecondCopy);
    return 0;
  }
  LogStart();
  LogSettingsLayers();
  StartCrashReport();
  // The web view's calls run on this thread: room for their report should one overflow its stack.
  const crash::CrashStack main_thread_crash_stack;
  RegisterAutorun();

  desktop::SetForgetPagesHook(&admission::ForgetAnsweredPages);
  if (!desktop::CreateMainWindow(&camera::OnFrameTimer, &EndOnPurpose)) return 0;
  // After MainWindow (on Linux its event loop, which also takes SIGINT and SIGTERM on a thread of
  // its own: threads started later inherit the blocked signals).
  StartGuardianLink();

  // The ports are tried only here, after the single-instance check: a second copy of this
  // executable has ended before it could wait for the first one's ports.
  platform::NetStartup();
  admission::LoadOriginPolicy();
  transport::SetPortNotice(&ShowPortNotice);
  g_server->Open();
  g_policy->Open();

  if (!desktop::CreateExternWindow(&screen::ExternWindowProc, screen::CurrentExtendedRect())) return 0;
  LogWhenNoDisplay();
  // The accepting threads start once everything a client's thread reaches exists; connections
  // that come meanwhile wait in the listeners' backlogs. A port that is taken (another program,
  // an older copy in another session) is tried again by its thread every few seconds and served
  // as soon as it opens; the thread of a port closed to this user (843 on Linux without root)
  // ends at once.
  g_server->Start();
  g_policy->Start();
  return desktop::RunMessageLoop();
}
