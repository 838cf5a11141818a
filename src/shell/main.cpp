// The service's entry: brings the service up in a fixed order and runs the main thread's message
// loop until "Exit" ends the process.
#include "camera/frame_stream.h"
#include "common/log.h"
#include "common/outbound.h"
#include "common/paths.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/report.h"
#include "platform/thread.h"
#include "platform/ui.h"
#include "protocol/dispatcher.h"
#include "screen/extern_window.h"
#include "screen/pad_cleanup.h"
#include "screen/pc_connection.h"
#include "shell/autorun.h"
#include "shell/crash_report.h"
#include "shell/display_check.h"
#include "shell/version.h"
#include "transport/listener.h"
#include "transport/origin_policy.h"
#include "transport/outbound.h"
#include "transport/policy_responder.h"

int main() {
  using namespace vantrel;
  // The application framework of the original desktop toolkit would be initialised here; nothing
  // of it is used, so with this toolchain there is nothing to do.

  // The wiring: platform code reports to the log; the commands and the devices reach the pages
  // through the transport's clients; the transport hands the pages' messages to the commands.
  platform::SetReportSink(&WriteLog);
  SetOutboundSink({&transport::SendToPc, &transport::SendToSign});
  const transport::PageHooks page_hooks{
      .message = &protocol::HandlePageMessage,
      .pc_connected = &screen::OnPcClientConnected,
      .goodbye = &screen::ClosePageAndPad,
  };

  if (!platform::HasModuleHandle()) {
    platform::PrintFailure("错误: GetModuleHandle 失败\n");
    return 1;
  }
  if (!platform::AcquireSingleInstance(ExecutableFileName())) return 0;
  LogStart();
  StartCrashReport();
  RegisterAutorun();

  platform::SetForgetPagesHook(&transport::ForgetAnsweredPages);
  if (!platform::CreateMainWindow(&camera::OnFrameTimer, &LogExit)) return 0;

  platform::NetStartup();
  transport::LoadOriginPolicy();
  // A listener that could not be opened (port 843 needs root on Linux) gets no thread.
  if (transport::OpenWebSocketListener(page_hooks)) platform::StartDetachedThread(&transport::WebSocketAcceptThread);
  if (transport::OpenPolicyListener()) platform::StartDetachedThread(&transport::PolicyAcceptThread);

  if (!platform::CreateExternWindow(&screen::ExternWindowProc, screen::CurrentExtendedRect())) return 0;
  LogWhenNoDisplay();
  return platform::RunMessageLoop();
}
