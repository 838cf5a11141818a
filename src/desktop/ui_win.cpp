#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "crash/crash.h"
#include "desktop/shared/desktop_texts.h"
#include "desktop/ui.h"
#include "platform/codepage.h"
#include "platform/report.h"
#include "platform/service_control.h"
#include "platform/win_text.h"

// The tray record's full layout (with the balloon and its icon), as the shell of Windows Vista on
// takes it: 956 bytes in a 32-bit process, 976 in a 64-bit one.
static_assert(sizeof(NOTIFYICONDATAW) == (sizeof(void*) == 4 ? 956 : 976),
              "the tray record has the full layout of this architecture");

namespace vantrel::desktop {

using platform::FixedText;
using platform::Report;
using platform::Widen;

namespace {

constexpr const wchar_t* kMainClass = service_control::kServiceWindowClass;
constexpr const wchar_t* kExternClass = service_control::kExternWindowClass;
constexpr UINT kTrayIconId = 101;
constexpr UINT kTrayCallback = 1124;
constexpr UINT kExitCommand = 40001;
constexpr UINT kForgetPagesCommand = 40002;
constexpr UINT_PTR kFrameTimerId = 10;
// Private messages that let client threads start and stop FrameTimer on the main thread, which
// owns MainWindow.
constexpr UINT kMsgSetFrameTimer = WM_APP + 10;
constexpr UINT kMsgKillFrameTimer = WM_APP + 11;
// Puts the question about a page to the user; lParam points to a PageQuestion.
constexpr UINT kMsgAskAboutPage = WM_APP + 12;
// Puts g_tray_status into the tray icon's tip.
constexpr UINT kMsgTrayStatus = WM_APP + 13;
// Runs the tasks other threads queued for the main thread. The message carries nothing: another
// program may post it too, and then finds an empty queue.
constexpr UINT kMsgRunTasks = WM_APP + 14;

// The question dialog's buttons. Enter (IDOK) and Escape or the close box (IDCANCEL) end it
// without an answer, so a stray key press decides nothing.
constexpr int kAllowButton = 1001;
constexpr int kBlockButton = 1002;
constexpr int kQuestionText = 0xFFFF;  // the id message boxes give their text
constexpr UINT_PTR kQuestionTimer = 1;

std::atomic<HWND> g_main_window{nullptr};
std::atomic<HWND> g_extern_window{nullptr};
FrameTimerHook g_frame_timer_hook = nullptr;
ExitHook g_exit_hook = nullptr;
ExternWindowProc g_extern_proc = nullptr;
NOTIFYICONDATAW g_tray_record{};
HMENU g_tray_menu = nullptr;
UINT g_taskbar_created = 0;
// The service's registered messages (service_control.h): the exit request from the guardian and
// the installers, and the guardian's heartbeat.
UINT g_exit_request = 0;
UINT g_heartbeat = 0;
void (*g_forget_pages_hook)() = nullptr;
// What the tip says below the name; set by any thread, shown by the main thread.
std::mutex g_tray_status_lock;
std::wstring g_tray_status;
// Tasks for the main thread (PostToMainThread), run in their order.
struct MainThreadTask {
  void (*run)(void*);
  void* context;
};
std::mutex g_tasks_lock;
std::deque<MainThreadTask> g_tasks;

void RunQueuedTasks() {
  for (;;) {
    MainThreadTask task{};
    {
      std::lock_guard guard(g_tasks_lock);
      if (g_tasks.empty()) return;
      task = g_tasks.front();
      g_tasks.pop_front();
    }
    task.run(task.context);
  }
}

struct PageQuestion {
  std::wstring text;
  int wait_ms = 0;
  PageQuestionAnswer answer = PageQuestionAnswer::Closed;
};

// The fixed texts of the question, the tray item's confirmation and their buttons, in the
// user's language: Chinese on systems whose code page is 936, English elsewhere.
bool ChineseDesktop() { return GetACP() == 936; }

std::wstring Text(const DesktopText& text) { return Widen(text.In(ChineseDesktop()), CP_UTF8); }

std::wstring QuestionText(std::string_view origin) {
  return Widen(PageQuestionText(origin, ChineseDesktop()), CP_UTF8);
}

// A dialog template built in memory: a text above two buttons.
class DialogTemplate {
 public:
  DialogTemplate(const std::wstring& caption, const std::wstring& text, const std::wstring& allow,
                 const std::wstring& block) {
    Dword(DS_MODALFRAME | DS_CENTER | DS_SETFOREGROUND | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    Dword(WS_EX_TOPMOST | WS_EX_APPWINDOW);
    words_.push_back(3);  // items
    Rect(0, 0, 260, 84);
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the standard dialog class
    String(caption);
    words_.push_back(9);
    String(L"MS Shell Dlg");
    Item(WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, 240, 40, kQuestionText, 0x0082, text);
    Item(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 130, 60, 56, 15, kAllowButton, 0x0080, allow);
    Item(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 194, 60, 56, 15, kBlockButton, 0x0080, block);
  }

  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Dword(DWORD value) {
    words_.push_back(LOWORD(value));
    words_.push_back(HIWORD(value));
  }
  void Rect(short x, short y, short cx, short cy) {
    for (short v : {x, y, cx, cy}) words_.push_back(static_cast<WORD>(v));
  }
  void String(const std::wstring& text) {
    for (wchar_t c : text) words_.push_back(static_cast<WORD>(c));
    words_.push_back(0);
  }
  void Item(DWORD style, short x, short y, short cx, short cy, int id, WORD atom, const std::wstring& text) {
    if (words_.size() % 2) words_.push_back(0);  // each item starts on a DWORD boundary
    Dword(style);
    Dword(0);
    Rect(x, y, cx, cy);
    words_.push_back(static_cast<WORD>(id));
    words_.push_back(0xFFFF);
    words_.push_back(atom);
    String(text);
    words_.push_back(0);  // no creation data
  }

  std::vector<WORD> words_;
};

INT_PTR CALLBACK QuestionProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* question = reinterpret_cast<const PageQuestion*>(lparam);
      SetTimer(dialog, kQuestionTimer, static_cast<UINT>(question->wait_ms), nullptr);
      SetForegroundWindow(dialog);
      return TRUE;
    }
    case WM_TIMER:
      if (wparam == kQuestionTimer) EndDialog(dialog, static_cast<INT_PTR>(PageQuestionAnswer::TimedOut));
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case kAllowButton:
          EndDialog(dialog, static_cast<INT_PTR>(PageQuestionAnswer::Allow));
          return TRUE;
        case kBlockButton:
          EndDialog(dialog, static_cast<INT_PTR>(PageQuestionAnswer::Block));
          return TRUE;
        case IDOK:
        case IDCANCEL:
          EndDialog(dialog, static_cast<INT_PTR>(PageQuestionAnswer::Closed));
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
      EndDialog(dialog, static_cast<INT_PTR>(PageQuestionAnswer::Closed));
      return TRUE;
    default:
      return FALSE;
  }
}

void PutQuestion(PageQuestion& question) {
  const DialogTemplate dialog(kMainClass, question.text, Text(kAllowText), Text(kBlockText));
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.get(), nullptr, QuestionProc,
                                                 reinterpret_cast<LPARAM>(&question));
  question.answer = result == -1 ? PageQuestionAnswer::Closed : static_cast<PageQuestionAnswer>(result);
}

void ConfirmForgetPages() {
  const std::wstring text = Text(kForgetPagesConfirmation);
  const int chosen = MessageBoxW(nullptr, text.c_str(), kMainClass,
                                 MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_TOPMOST | MB_SETFOREGROUND);
  if (chosen == IDYES && g_forget_pages_hook) g_forget_pages_hook();
}

void AddTrayIcon(HINSTANCE instance, HWND window) {
  g_tray_record.cbSize = sizeof(NOTIFYICONDATAW);
  g_tray_record.hWnd = window;
  g_tray_record.uID = kTrayIconId;
  g_tray_record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
  g_tray_record.uCallbackMessage = kTrayCallback;
  g_tray_record.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
  lstrcpynW(g_tray_record.szTip, kMainClass, ARRAYSIZE(g_tray_record.szTip));
  g_tray_menu = CreatePopupMenu();
  AppendMenuW(g_tray_menu, MF_STRING, kForgetPagesCommand, L"Forget allowed pages");
  AppendMenuW(g_tray_menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(g_tray_menu, MF_STRING, kExitCommand, L"Exit");
  Shell_NotifyIconW(NIM_ADD, &g_tray_record);
}

// The tip in the tray record (which the re-add after "TaskbarCreated" uses too), then the shown
// icon's tip. The main thread's own: it owns the record.
void ShowTrayStatus() {
  std::wstring tip = kMainClass;
  {
    std::lock_guard guard(g_tray_status_lock);
    if (!g_tray_status.empty()) tip += L"\n" + g_tray_status;
  }
  lstrcpynW(g_tray_record.szTip, tip.c_str(), ARRAYSIZE(g_tray_record.szTip));
  NOTIFYICONDATAW change = g_tray_record;
  change.uFlags = NIF_TIP;
  Shell_NotifyIconW(NIM_MODIFY, &change);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const crash::WindowProcedureScope scope;  // a fault here is reported, not swallowed
  if (message == WM_DESTROY || (g_exit_request != 0 && message == g_exit_request)) {
    if (g_exit_hook) g_exit_hook();  // the exit line, and the log closed
    Shell_NotifyIconW(NIM_DELETE, &g_tray_record);
    TerminateProcess(GetCurrentProcess(), 0);
  }
  if (message == kTrayCallback && lparam == WM_RBUTTONDOWN) {
    POINT at{};
    GetCursorPos(&at);
    SetForegroundWindow(window);
    const int chosen = TrackPopupMenu(g_tray_menu, TPM_RETURNCMD, at.x, at.y, 0, window, nullptr);
    if (chosen == static_cast<int>(kExitCommand)) PostMessageW(window, WM_DESTROY, 0, 0);
    if (chosen == static_cast<int>(kForgetPagesCommand)) ConfirmForgetPages();
  }
  if (g_heartbeat != 0 && message == g_heartbeat) return service_control::kHeartbeatAnswer;
  if (message == kMsgRunTasks) RunQueuedTasks();
  if (message == kMsgAskAboutPage) PutQuestion(*reinterpret_cast<PageQuestion*>(lparam));
  if (message == kMsgTrayStatus) ShowTrayStatus();
  if (g_taskbar_created != 0 && message == g_taskbar_created) Shell_NotifyIconW(NIM_ADD, &g_tray_record);
  if (message == WM_TIMER && wparam == kFrameTimerId && g_frame_timer_hook) g_frame_timer_hook();
  if (message == kMsgSetFrameTimer) SetTimer(window, kFrameTimerId, static_cast<UINT>(wparam), nullptr);
  if (message == kMsgKillFrameTimer) KillTimer(window, kFrameTimerId);
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK ExternWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const crash::WindowProcedureScope scope;  // a fault here is reported, not swallowed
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

bool CreateMainWindow(FrameTimerHook on_frame_timer, ExitHook on_exit) {
  g_frame_timer_hook = on_frame_timer;
  g_exit_hook = on_exit;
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
  g_exit_request = RegisterWindowMessageW(service_control::kExitRequestMessage);
  g_heartbeat = RegisterWindowMessageW(service_control::kHeartbeatMessage);
  AddTrayIcon(instance, window);
  return true;
}

bool CreateExternWindow(ExternWindowProc procedure, Rect at) {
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
  g_extern_window = CreateWindowExW(WS_EX_TOOLWINDOW, kExternClass, L"extern window", WS_POPUP, at.x, at.y, at.width,
                                    at.height, nullptr, nullptr, instance, nullptr);
  return true;
}

int RunMessageLoop() {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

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

Rect ExternWindowRect() {
  RECT r{};
  if (HWND window = g_extern_window) GetWindowRect(window, &r);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

bool WindowExists(NativeWindow window) { return window && IsWindow(static_cast<HWND>(window)); }

void StartFrameTimer(unsigned interval_ms) {
  if (HWND window = g_main_window) SendMessageW(window, kMsgSetFrameTimer, interval_ms, 0);
}

void StopFrameTimer() {
  if (HWND window = g_main_window) SendMessageW(window, kMsgKillFrameTimer, 0, 0);
}

void SetTrayStatus(std::string_view utf8_status) {
  {
    std::lock_guard guard(g_tray_status_lock);
    g_tray_status = Widen(utf8_status, CP_UTF8);
  }
  if (HWND window = g_main_window) PostMessageW(window, kMsgTrayStatus, 0, 0);
}

void RequestExit() {
  if (HWND window = g_main_window) PostMessageW(window, WM_DESTROY, 0, 0);
}

void PostToMainThread(void (*task)(void* context), void* context) {
  {
    std::lock_guard guard(g_tasks_lock);
    g_tasks.push_back({task, context});
  }
  if (HWND window = g_main_window) PostMessageW(window, kMsgRunTasks, 0, 0);
}

void ShowMessageBox(std::string_view utf8_text, std::string_view utf8_caption) {
  // Every report is logged. While a box of the same caption and text is open, a report of the same
  // failure (a burst of "/pc" connections without the pad library) gets no box of its own: one box
  // waits for the user, and the other threads go on at once.
  static std::mutex lock;
  static std::set<std::string> open_boxes;
  const std::string key = std::string(utf8_caption) + '\n' + std::string(utf8_text);
  const std::string logged = (utf8_caption.empty() ? std::string("Error") : FixedText(utf8_caption)) + ": " +
                             FixedText(utf8_text);
  {
    std::lock_guard guard(lock);
    if (!open_boxes.insert(key).second) {
      Report("message box", logged + " (the same box is open already)");
      return;
    }
  }
  Report("message box", logged);
  const std::wstring text = Widen(utf8_text, CP_UTF8);
  const std::wstring caption = Widen(utf8_caption, CP_UTF8);
  MessageBoxW(nullptr, text.c_str(), caption.empty() ? nullptr : caption.c_str(), MB_OK);
  std::lock_guard guard(lock);
  open_boxes.erase(key);
}

PageQuestionAnswer AskAboutPage(std::string_view origin, int wait_ms) {
  HWND window = g_main_window;
  if (!window) return PageQuestionAnswer::Closed;
  PageQuestion question;
  question.text = QuestionText(origin);
  question.wait_ms = wait_ms;
  // The dialog ends itself when the wait is over, so the send returns by then (or as soon after
  // as the main thread is free).
  SendMessageW(window, kMsgAskAboutPage, 0, reinterpret_cast<LPARAM>(&question));
  return question.answer;
}

void SetForgetPagesHook(void (*forget)()) { g_forget_pages_hook = forget; }

}  // namespace vantrel::desktop
