/*
 * Runs a main window, which carries the tray icon, its exit menu and the frame timer, and an
 * extern window, whose page messages go to a callback. Each is served by the thread that created
 * it, so that thread has to be in RunMessageLoop for ticks, clicks and sent messages to be
 * handled. Other threads reach the windows through the stored handles. Exit goes through the main
 * window's WM_DESTROY, which ends the process.
 */
#include <windows.h>
#include <shellapi.h>

#include <atomic>

#include "platform/ui.h"
#include "platform/win_text.h"
#include "shell/log.h"

// The tray record's full layout (with the balloon and its icon), as the shell of Windows Vista on
// takes it: 956 bytes in a 32-bit process, 976 in a 64-bit one.
static_assert(sizeof(NOTIFYICONDATAW) == (sizeof(void*) == 4 ? 956 : 976),
              "the tray record has the full layout of this architecture");

namespace vantrel::platform {
namespace {

// Also the main window's title and the tray icon's tooltip.
constexpr wchar_t kMainClass[] = L"ZEKT Multi-function Service";
constexpr wchar_t kExternClass[] = L"wke";
constexpr UINT kTrayIconId = 101;
constexpr UINT kTrayCallback = 1124;
constexpr UINT kExitCommand = 40001;
constexpr UINT_PTR kFrameTimerId = 10;
// Private messages that let client threads start and stop FrameTimer on the main thread, which
// owns MainWindow.
constexpr UINT kMsgSetFrameTimer = WM_APP + 10;
constexpr UINT kMsgKillFrameTimer = WM_APP + 11;

// Both handles are null until their window is created. They are atomic because other threads read
// them, and a function that tests one loads it into a local first, so that the test and the use
// see the same value.
std::atomic<HWND> g_main_window{nullptr};
std::atomic<HWND> g_extern_window{nullptr};
FrameTimerHook g_frame_timer_hook = nullptr;
ExternWindowProc g_extern_proc = nullptr;
// Kept after the first add, since adding the icon again and deleting it need the same window and
// id.
NOTIFYICONDATAW g_tray_record{};
HMENU g_tray_menu = nullptr;
UINT g_taskbar_created = 0;

void AddTrayIcon(HINSTANCE instance, HWND window) {
  g_tray_record.cbSize = sizeof(NOTIFYICONDATAW);
  g_tray_record.hWnd = window;
  g_tray_record.uID = kTrayIconId;
  g_tray_record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
  g_tray_record.uCallbackMessage = kTrayCallback;
  g_tray_record.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
  lstrcpynW(g_tray_record.szTip, kMainClass, ARRAYSIZE(g_tray_record.szTip));
  g_tray_menu = CreatePopupMenu();
  AppendMenuW(g_tray_menu, MF_STRING, kExitCommand, L"Exit");
  Shell_NotifyIconW(NIM_ADD, &g_tray_record);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    // The icon is removed and the log closed first, because TerminateProcess ends everything here:
    // no destructors run and RunMessageLoop is not returned to.
    Shell_NotifyIconW(NIM_DELETE, &g_tray_record);
    CloseLog();
    TerminateProcess(GetCurrentProcess(), 0);
  }
  if (message == kTrayCallback && lparam == WM_RBUTTONDOWN) {
    POINT at{};
    GetCursorPos(&at);
    // Without this the menu would stay open when the user clicks elsewhere.
    SetForegroundWindow(window);
    // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed.
    const int chosen = TrackPopupMenu(g_tray_menu, TPM_RETURNCMD, at.x, at.y, 0, window, nullptr);
    if (chosen == static_cast<int>(kExitCommand)) PostMessageW(window, WM_DESTROY, 0, 0);
  }
  // Explorer broadcasts this message when it creates the taskbar anew, and the icon has to be
  // added again. The zero test keeps message 0 (WM_NULL) from matching before the id is
  // registered.
  if (g_taskbar_created != 0 && message == g_taskbar_created) Shell_NotifyIconW(NIM_ADD, &g_tray_record);
  if (message == WM_TIMER && wparam == kFrameTimerId && g_frame_timer_hook) g_frame_timer_hook();
  // The interval in milliseconds travels in wparam. As the timer id is fixed, a second start
  // replaces the running timer instead of adding another.
  if (message == kMsgSetFrameTimer) SetTimer(window, kFrameTimerId, static_cast<UINT>(wparam), nullptr);
  if (message == kMsgKillFrameTimer) KillTimer(window, kFrameTimerId);
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK ExternWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kMsgOpenUrl:
    case kMsgStartSign:
    case kMsgStartFinger:
    case WM_DESTROY:
      // The window itself stays on WM_DESTROY: only the page in it is closed.
      if (g_extern_proc) g_extern_proc(message, wparam, lparam);
      return 0;
    case WM_CLOSE:
      // Alt+F4 or the system menu's Close: the page is closed as by WM_DESTROY. The default
      // procedure would destroy the window, and later pages would have nowhere to open.
      if (g_extern_proc) g_extern_proc(kMsgDestroy, 0, 0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

bool CreateMainWindow(FrameTimerHook on_frame_timer) {
  g_frame_timer_hook = on_frame_timer;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = MainWindowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kMainClass;
  if (!RegisterClassW(&window_class)) return false;
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kMainClass, kMainClass, WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  g_main_window = window;
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  g_taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  AddTrayIcon(instance, window);
  return true;
}

bool CreateExternWindow(ExternWindowProc procedure, Rect at) {
  // Set before the window is created, as its procedure can be called from then on.
  g_extern_proc = procedure;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = ExternWindowProcedure;
  window_class.hInstance = instance;
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kExternClass;
  if (!RegisterClassExW(&window_class)) return false;
  // Without WS_VISIBLE the window starts hidden, until ShowExternWindow shows it.
  g_extern_window = CreateWindowExW(WS_EX_TOOLWINDOW, kExternClass, L"extern window", WS_POPUP, at.x, at.y, at.width,
                                    at.height, nullptr, nullptr, instance, nullptr);
  return true;
}

int RunMessageLoop() {
  MSG message{};
  // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

// Blocks until the window's procedure has handled the message. Gives 0 when there is no window
// yet.
std::intptr_t SendToExternWindow(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  HWND window = g_extern_window;
  if (!window) return 0;
  return SendMessageW(window, message, wparam, lparam);
}

void MoveExternWindow(Rect rect) {
  if (HWND window = g_extern_window) MoveWindow(window, rect.x, rect.y, rect.width, rect.height, TRUE);
}

void ShowExternWindow(bool visible) {
  if (HWND window = g_extern_window) ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
}

NativeWindow ExternWindowHandle() { return g_extern_window.load(); }

bool WindowExists(NativeWindow window) { return window && IsWindow(static_cast<HWND>(window)); }

// Sent, not posted, so the main thread has handled the request when this returns. Does nothing
// before the main window exists.
void StartFrameTimer(unsigned interval_ms) {
  if (HWND window = g_main_window) SendMessageW(window, kMsgSetFrameTimer, interval_ms, 0);
}

void StopFrameTimer() {
  if (HWND window = g_main_window) SendMessageW(window, kMsgKillFrameTimer, 0, 0);
}

// Posted, so the caller does not wait; MainWindowProc then ends the process on the main thread.
void RequestExit() {
  if (HWND window = g_main_window) PostMessageW(window, WM_DESTROY, 0, 0);
}

void ShowMessageBox(std::string_view utf8_text, std::string_view utf8_caption) {
  const std::wstring text = Widen(utf8_text, CP_UTF8);
  const std::wstring caption = Widen(utf8_caption, CP_UTF8);
  // With a null caption Windows shows its default title.
  MessageBoxW(nullptr, text.c_str(), caption.empty() ? nullptr : caption.c_str(), MB_OK);
}

}  // namespace vantrel::platform
