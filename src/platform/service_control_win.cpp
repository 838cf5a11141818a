// Stopping the service from outside it, as the guardian's "/stop", the MSI's actions and the setup
// (through the guardian's "/stop") do. Plain Windows calls only, so a custom-action DLL can link it.
#include <winsock2.h>
#include <windows.h>

#include <string>

#include "platform/service_control.h"

namespace vantrel::service_control {
namespace {

constexpr DWORD kPollMs = 100;
// The system lets go of an ended process's files a moment after its end.
constexpr DWORD kFilesReleasedMs = 500;

HWND ServiceWindow() { return FindWindowW(kServiceWindowClass, nullptr); }
HWND GuardianWindow() { return FindWindowW(kGuardianWindowClass, nullptr); }

// Polls until `window_of` finds no window or `ms` ran out; true when it is gone. A window's state
// is all there is to wait on when its process cannot be opened.
bool WindowGoneWithin(HWND (*window_of)(), DWORD ms) {
  const ULONGLONG deadline = GetTickCount64() + ms;
  while (window_of()) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(kPollMs);
  }
  return true;
}

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (handle_) CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

HANDLE OpenWindowProcess(HWND window) {
  DWORD pid = 0;
  if (window) GetWindowThreadProcessId(window, &pid);
  return pid ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid) : nullptr;
}

bool EndByForce(HANDLE process) {
  if (!process) return false;
  TerminateProcess(process, 1);
  return WaitForSingleObject(process, kForcedEndWaitMs) == WAIT_OBJECT_0;
}

void Say(ControlLog log, void* context, std::string_view line) {
  if (log) log(context, line);
}

}  // namespace

void EndRunningGuardian(ControlLog log, void* context) {
  const HWND window = GuardianWindow();
  if (!window) return;
  Say(log, context, "Ending the service's guardian");
  PostMessageW(window, WM_CLOSE, 0, 0);
  if (WindowGoneWithin(&GuardianWindow, kGuardianExitWaitMs)) return;
  Say(log, context, "The service's guardian did not end in time: ending it by force");
  const OwnedHandle process(OpenWindowProcess(GuardianWindow()));
  EndByForce(process.get());
}

bool EndRunningService(ControlLog log, void* context) {
  const HWND window = ServiceWindow();
  if (!window) return true;
  Say(log, context, "Ending the running service through its exit request");
  const OwnedHandle process(OpenWindowProcess(window));
  PostMessageW(window, RegisterWindowMessageW(kExitRequestMessage), 0, 0);
  bool ended = process.get() ? WaitForSingleObject(process.get(), kServiceExitWaitMs) == WAIT_OBJECT_0
                             : WindowGoneWithin(&ServiceWindow, kServiceExitWaitMs);
  if (!ended) {
    Say(log, context, "The running service did not end in time: ending it by force");
    ended = EndByForce(process.get());
  }
  Sleep(kFilesReleasedMs);
  if (ended || !ServiceWindow()) {
    Say(log, context, "The running service has ended");
    return true;
  }
  Say(log, context, "The running service cannot be ended");
  return false;
}

bool ServicePortTaken() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  bool taken = false;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) {
    // As the service binds it: exclusively, on the loopback address.
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kServicePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    taken = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    closesocket(s);
  }
  WSACleanup();
  return taken;
}

}  // namespace vantrel::service_control
