// The guardian on Windows: a program of the graphical subsystem with no visible window. It waits on
// the service's process handle and on its own hidden window, which takes the setup's WM_CLOSE and
// the end of the session.
#include <windows.h>

#include <string>

#include "tools/guardian/service_process.h"

namespace vantrel::guardian {
namespace {

constexpr wchar_t kWindowClass[] = L"Vantrel Guardian";
// The service's MainWindow, whose WM_DESTROY is the tray menu's "Exit".
constexpr wchar_t kServiceWindowClass[] = L"ZEKT Multi-function Service";
// How long a stopped guardian waits for the service to end; the installers wait a little longer
// for the guardian.
constexpr ULONGLONG kServiceExitWaitMs = 10000;

HANDLE g_process = nullptr;
DWORD g_process_id = 0;
bool g_stop_asked = false;

LRESULT CALLBACK GuardianWindowProcedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  switch (message) {
    case WM_CLOSE:
    case WM_DESTROY:
      g_stop_asked = true;
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      if (w_param) g_stop_asked = true;
      return 0;
    default:
      return DefWindowProcW(window, message, w_param, l_param);
  }
}

// The wide path of the service beside this executable, so that no folder name is lost to the
// ANSI code page.
std::wstring ServicePath() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  const auto cut = path.find_last_of(L"\\/");
  path.resize(cut == std::wstring::npos ? 0 : cut + 1);
  return path + L"Vantrel.exe";
}

BOOL CALLBACK AskExit(HWND window, LPARAM) {
  wchar_t name[64] = {};
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id == g_process_id && GetClassNameW(window, name, 64) > 0 && lstrcmpW(name, kServiceWindowClass) == 0) {
    PostMessageW(window, WM_DESTROY, 0, 0);
  }
  return TRUE;
}

// Hands the guardian window's messages on; true once a stop was asked.
bool StopAskedByMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) g_stop_asked = true;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return g_stop_asked;
}

}  // namespace

std::string SignalAbbreviation(int) { return {}; }

const char* ServiceFileName() { return "Vantrel.exe"; }

bool PrepareStopRequests() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = GuardianWindowProcedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  if (!RegisterClassW(&window_class)) return false;
  // A top-level window, so that the setup finds it by its class; it is never shown.
  return CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, kWindowClass, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                         instance, nullptr) != nullptr;
}

bool LaunchService(const std::string&, int& error) {
  // Inherited by the service: a crash ends it at once (after its own report) instead of holding it
  // behind the system's "stopped working" box, which would keep it from being started again.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  const std::wstring path = ServicePath();
  std::wstring command_line = L"\"" + path + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    error = static_cast<int>(GetLastError());
    return false;
  }
  CloseHandle(process.hThread);
  g_process = process.hProcess;
  g_process_id = process.dwProcessId;
  return true;
}

Wake WaitForService(ServiceEnd& end) {
  for (;;) {
    if (StopAskedByMessages()) {
      // The service is asked to exit and waited for, so that whoever stopped the guardian finds the
      // port and the files free once the guardian is gone. Asked again while it has no window yet
      // (just started).
      const ULONGLONG deadline = GetTickCount64() + kServiceExitWaitMs;
      do {
        EnumWindows(AskExit, 0);
      } while (WaitForSingleObject(g_process, 200) == WAIT_TIMEOUT && GetTickCount64() < deadline);
      CloseHandle(g_process);
      g_process = nullptr;
      return Wake::StopAsked;
    }
    const DWORD woke = MsgWaitForMultipleObjects(1, &g_process, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(g_process, &code);
      CloseHandle(g_process);
      g_process = nullptr;
      end = {ServiceEnd::Kind::ExitCode, code};
      return Wake::ServiceEnded;
    }
    if (woke == WAIT_FAILED) Sleep(100);  // never a busy loop
  }
}

bool StopAskedWithin(std::chrono::milliseconds pause) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(pause.count());
  for (;;) {
    if (StopAskedByMessages()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
  }
}

bool SessionOver() { return false; }

}  // namespace vantrel::guardian
