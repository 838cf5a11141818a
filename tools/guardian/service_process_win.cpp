// The guardian on Windows: a program of the graphical subsystem with no visible window. It waits on
// the service's process handle, on its heartbeat's word and on its own hidden window, which takes
// the installers' WM_CLOSE and the end of the session.
#include <windows.h>

#include <memory>
#include <string>

#include "platform/service_control.h"
#include "platform/thread.h"
#include "tools/guardian/service_lines.h"
#include "tools/guardian/service_process.h"

namespace vantrel::guardian {
namespace {

namespace control = service_control;

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() { Reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  void Reset(HANDLE handle = nullptr) {
    if (handle_) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// What the heartbeat's thread and the guardian share for one run of the service. The thread holds
// its own reference: it may still be inside a send to a hung window when the run is over.
struct Heartbeat {
  DWORD process_id = 0;
  OwnedHandle over{CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // the run is over: stop
  OwnedHandle hung{CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // no answer within the silence
};

OwnedHandle g_process;
DWORD g_process_id = 0;
OwnedHandle g_channel_read;   // what the service writes
OwnedHandle g_channel_write;  // what the service reads
ServiceLines g_lines;
std::shared_ptr<Heartbeat> g_heartbeat;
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

struct WindowSearch {
  DWORD process_id;
  HWND found;
};

BOOL CALLBACK FindServiceWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  wchar_t name[64] = {};
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id == search->process_id && GetClassNameW(window, name, 64) > 0 &&
      lstrcmpW(name, control::kServiceWindowClass) == 0) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// The MainWindow of the service the guardian started (another copy's is not its business).
HWND ServiceWindowOf(DWORD process_id) {
  WindowSearch search{process_id, nullptr};
  EnumWindows(FindServiceWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The heartbeat: a message to MainWindow every few seconds, which the window procedure answers.
// The silence is counted from the last answer, so a hang is told kHeartbeatSilenceMs after it,
// whenever in the interval it came. Before MainWindow exists (the service is starting) there is
// nothing to ask, and the count starts with the window.
void AskForSignsOfLife(std::shared_ptr<Heartbeat> beat) {
  const UINT message = RegisterWindowMessageW(control::kHeartbeatMessage);
  constexpr ULONGLONG kShortestSendMs = 1000;
  ULONGLONG last_answer = 0;
  while (WaitForSingleObject(beat->over.get(), control::kHeartbeatIntervalMs) == WAIT_TIMEOUT) {
    const HWND window = ServiceWindowOf(beat->process_id);
    if (!window) continue;
    if (last_answer == 0) last_answer = GetTickCount64();
    const ULONGLONG silent = GetTickCount64() - last_answer;
    const ULONGLONG left = silent < control::kHeartbeatSilenceMs ? control::kHeartbeatSilenceMs - silent : 0;
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(window, message, 0, 0, SMTO_NORMAL,
                            static_cast<UINT>(left > kShortestSendMs ? left : kShortestSendMs), &answer) != 0) {
      last_answer = GetTickCount64();
      continue;
    }
    // A window that went meanwhile is an end, which the process handle tells.
    if (!IsWindow(window) || WaitForSingleObject(beat->over.get(), 0) == WAIT_OBJECT_0) continue;
    if (GetTickCount64() - last_answer >= control::kHeartbeatSilenceMs) {
      SetEvent(beat->hung.get());
      return;
    }
  }
}

void EndHeartbeat() {
  if (g_heartbeat) SetEvent(g_heartbeat->over.get());
  g_heartbeat.reset();
}

// Takes what the service wrote, without waiting.
void ReadChannel() {
  if (!g_channel_read.get()) return;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(g_channel_read.get(), nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
    char buffer[512];
    DWORD got = 0;
    if (!ReadFile(g_channel_read.get(), buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr) ||
        got == 0) {
      return;
    }
    g_lines.Feed({buffer, got});
  }
}

void WriteChannel(std::string_view line) {
  if (!g_channel_write.get()) return;
  const std::string whole = std::string(line) + "\n";
  DWORD written = 0;
  WriteFile(g_channel_write.get(), whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
}

// The run is over: its end, with what the service last said.
ServiceEnd EndOfRun() {
  DWORD code = 0;
  GetExitCodeProcess(g_process.get(), &code);
  ReadChannel();  // an "exit" line written just before the end is still in the pipe
  ServiceEnd end{ServiceEnd::Kind::ExitCode, code};
  end.announced = g_lines.ExitAnnounced();
  EndHeartbeat();
  g_process.Reset();
  g_channel_read.Reset();
  g_channel_write.Reset();
  return end;
}

BOOL CALLBACK AskExit(HWND window, LPARAM) {
  wchar_t name[64] = {};
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id == g_process_id && GetClassNameW(window, name, 64) > 0 &&
      lstrcmpW(name, control::kServiceWindowClass) == 0) {
    PostMessageW(window, RegisterWindowMessageW(control::kExitRequestMessage), 0, 0);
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

// A pipe whose one end the service inherits; the guardian's end stays its own.
bool MakePipe(OwnedHandle& guardian_end, OwnedHandle& service_end, bool service_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return false;
  guardian_end.Reset(service_reads ? write : read);
  service_end.Reset(service_reads ? read : write);
  SetHandleInformation(guardian_end.get(), HANDLE_FLAG_INHERIT, 0);
  return true;
}

std::wstring HandleText(HANDLE handle) {
  return std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(handle)));
}

}  // namespace

std::string SignalAbbreviation(int) { return {}; }

const char* ServiceFileName() { return "Vantrel.exe"; }

bool PrepareStopRequests() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = GuardianWindowProcedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = control::kGuardianWindowClass;
  if (!RegisterClassW(&window_class)) return false;
  // A top-level window, so that the installers find it by its class; it is never shown.
  return CreateWindowExW(WS_EX_TOOLWINDOW, control::kGuardianWindowClass, control::kGuardianWindowClass, WS_POPUP, 0,
                         0, 0, 0, nullptr, nullptr, instance, nullptr) != nullptr;
}

bool LaunchService(const std::string&, int& error) {
  // Inherited by the service: a crash ends it at once (after its own report) instead of holding it
  // behind the system's "stopped working" box, which would keep it from being started again.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  OwnedHandle service_reads;
  OwnedHandle service_writes;
  if (!MakePipe(g_channel_write, service_reads, true) || !MakePipe(g_channel_read, service_writes, false)) {
    error = static_cast<int>(GetLastError());
    g_channel_write.Reset();
    g_channel_read.Reset();
    return false;
  }
  // The channel's ends are named in the environment the service inherits, for its start alone.
  const std::wstring variable(control::kChannelVariable,
                              control::kChannelVariable + std::char_traits<char>::length(control::kChannelVariable));
  SetEnvironmentVariableW(variable.c_str(),
                          (HandleText(service_reads.get()) + L"," + HandleText(service_writes.get())).c_str());
  const std::wstring path = ServicePath();
  std::wstring command_line = L"\"" + path + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Only the two pipe ends are inheritable in this process.
  const BOOL started =
      CreateProcessW(path.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  error = started ? 0 : static_cast<int>(GetLastError());
  SetEnvironmentVariableW(variable.c_str(), nullptr);
  if (!started) {
    g_channel_write.Reset();
    g_channel_read.Reset();
    return false;
  }
  CloseHandle(process.hThread);
  g_process.Reset(process.hProcess);
  g_process_id = process.dwProcessId;
  g_lines = ServiceLines();
  g_heartbeat = std::make_shared<Heartbeat>();
  g_heartbeat->process_id = process.dwProcessId;
  std::shared_ptr<Heartbeat> beat = g_heartbeat;
  if (!platform::StartDetachedThread([beat] { AskForSignsOfLife(beat); })) g_heartbeat.reset();
  return true;
}

Wake WaitForService(ServiceEnd& end) {
  for (;;) {
    if (StopAskedByMessages()) {
      // The service is asked to exit and waited for, so that whoever stopped the guardian finds the
      // port and the files free once the guardian is gone. Asked again while it has no window yet
      // (just started).
      EndHeartbeat();
      const ULONGLONG deadline = GetTickCount64() + control::kServiceExitWaitMs;
      do {
        EnumWindows(AskExit, 0);
      } while (WaitForSingleObject(g_process.get(), 200) == WAIT_TIMEOUT && GetTickCount64() < deadline);
      end = EndOfRun();
      return Wake::StopAsked;
    }
    HANDLE waits[2] = {g_process.get(), g_heartbeat ? g_heartbeat->hung.get() : nullptr};
    const DWORD count = waits[1] ? 2 : 1;
    const DWORD woke = MsgWaitForMultipleObjects(count, waits, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) {
      end = EndOfRun();
      return Wake::ServiceEnded;
    }
    if (count == 2 && woke == WAIT_OBJECT_0 + 1) {
      // The main thread has not answered: the service names the call in progress in its log
      // (waited for a bounded time), then it is ended.
      WriteChannel(control::kHung);
      const ULONGLONG deadline = GetTickCount64() + control::kHungLineWaitMs;
      while (!g_lines.HangNamed() && GetTickCount64() < deadline &&
             WaitForSingleObject(g_process.get(), 50) == WAIT_TIMEOUT) {
        ReadChannel();
      }
      TerminateProcess(g_process.get(), 1);
      WaitForSingleObject(g_process.get(), control::kForcedEndWaitMs);
      end = EndOfRun();
      end.announced = false;
      return Wake::ServiceHung;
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
