// Test companion of the Windows service, run under Wine in the same prefix. Commands:
//   tray-icon              prints 1 when the service's tray icon (MainWindow, id 101) exists, else 0
//   exit-from-tray         right-clicks the tray icon the way the shell reports it and picks "Exit"
//   tray-menu TEXT         right-clicks the tray icon and picks the menu item of that text
//   dialog SECONDS [PRESS] waits that long for a dialog or message box, prints it as
//                          "caption<TAB>text<TAB>button|button..." (UTF-8) and, with PRESS, presses
//                          the button of that control id or text, or closes it ("close");
//                          exit code 1 when none came
//   boxes SECONDS          for that long, prints every message box as "caption<TAB>text" (UTF-8)
//                          and presses its OK button
//   window CLASS           prints "x y width height visible" of the first window of that class
//   close CLASS            posts WM_CLOSE to the first window of that class (what Alt+F4 ends in)
//   monitors               prints "x y width height primary" of every monitor, one line each
//   hung-service SECONDS   for that long, holds a window of MainWindow's class that ignores what
//                          ends the service (a service that hangs), then exits
//   crash-service          starts a thread at address 0 in the service's process: it crashes as
//                          a device library's fault or a broken thread start would crash it
//   hold-port PORT SECONDS listens on 127.0.0.1:PORT, prints its process id, and holds the port
//                          that long (another program in the service's way)
//   event-message FILE ID  prints the message of that event identifier from the file's message
//                          table (UTF-8, inserts left as they are), as the event viewer finds it
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

namespace {

const wchar_t kMainClass[] = L"ZEKT Multi-function Service";

std::string Utf8(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

int TrayIcon() {
  HWND main_window = FindWindowW(kMainClass, nullptr);
  if (!main_window) {
    std::puts("0");
    return 0;
  }
  // Modifying nothing succeeds only for an icon that the shell holds.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = main_window;
  data.uID = 101;
  std::puts(Shell_NotifyIconW(NIM_MODIFY, &data) ? "1" : "0");
  return 0;
}

// Keyboard steps from an open menu with nothing selected to the item of that text (separators
// are passed over); 0 when there is none. Wine keeps a menu inside the process that made it, so
// another process cannot read its items there: the service's own menu is then taken as known.
int StepsToItem(HWND menu_window, const wchar_t* text) {
  constexpr UINT kGetMenuHandle = 0x01E1;  // MN_GETHMENU
  HMENU menu = reinterpret_cast<HMENU>(SendMessageW(menu_window, kGetMenuHandle, 0, 0));
  if (!menu || GetMenuItemCount(menu) <= 0) {
    if (std::wcscmp(text, L"Forget allowed pages") == 0) return 1;
    if (std::wcscmp(text, L"Exit") == 0) return 2;  // after the separator
    return 0;
  }
  int steps = 0;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) continue;
    ++steps;
    wchar_t item[256] = {};
    GetMenuStringW(menu, static_cast<UINT>(i), item, 256, MF_BYPOSITION);
    if (std::wcscmp(item, text) == 0) return steps;
  }
  return 0;
}

int TrayMenu(const wchar_t* text) {
  HWND main_window = FindWindowW(kMainClass, nullptr);
  if (!main_window) return 1;
  // The shell reports a right click as the callback message 1124 with WM_RBUTTONDOWN.
  PostMessageW(main_window, 1124, 101, WM_RBUTTONDOWN);
  for (int i = 0; i < 100; ++i) {
    Sleep(50);
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu && IsWindowVisible(menu)) {
      const int steps = StepsToItem(menu, text);
      if (steps == 0) {
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        return 3;
      }
      for (int step = 0; step < steps; ++step) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
      PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
      return 0;
    }
  }
  return 2;
}

struct DialogButton {
  HWND window;
  int id;
  std::wstring text;
};

BOOL CALLBACK CollectButton(HWND child, LPARAM list) {
  wchar_t class_name[32] = {}, text[256] = {};
  GetClassNameW(child, class_name, 32);
  if (lstrcmpiW(class_name, L"Button") == 0) {
    GetWindowTextW(child, text, 256);
    reinterpret_cast<std::vector<DialogButton>*>(list)->push_back({child, GetDlgCtrlID(child), text});
  }
  return TRUE;
}

int Dialog(int seconds, const wchar_t* press) {
  const DWORD until = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  while (GetTickCount() < until) {
    HWND box = nullptr;
    while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr)) != nullptr) {
      if (!IsWindowVisible(box)) continue;
      wchar_t caption[256] = {}, text[1024] = {};
      GetWindowTextW(box, caption, 256);
      GetDlgItemTextW(box, 0xFFFF, text, 1024);
      std::vector<DialogButton> buttons;
      EnumChildWindows(box, CollectButton, reinterpret_cast<LPARAM>(&buttons));
      std::string listed;
      for (const DialogButton& button : buttons) listed += (listed.empty() ? "" : "|") + Utf8(button.text);
      std::printf("%s\t%s\t%s\n", Utf8(caption).c_str(), Utf8(text).c_str(), listed.c_str());
      std::fflush(stdout);
      if (!press) return 0;
      if (std::wcscmp(press, L"close") == 0) return PostMessageW(box, WM_CLOSE, 0, 0) ? 0 : 2;
      for (const DialogButton& button : buttons) {
        if (button.text == press || std::to_wstring(button.id) == press) {
          PostMessageW(box, WM_COMMAND, MAKEWPARAM(button.id, BN_CLICKED), reinterpret_cast<LPARAM>(button.window));
          return 0;
        }
      }
      return 3;
    }
    Sleep(50);
  }
  return 1;
}

int Boxes(int seconds) {
  std::set<HWND> seen;
  const DWORD until = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  while (GetTickCount() < until) {
    HWND box = nullptr;
    while ((box = FindWindowExW(nullptr, box, L"#32770", nullptr)) != nullptr) {
      if (!IsWindowVisible(box) || seen.count(box)) continue;
      seen.insert(box);
      wchar_t caption[256] = {}, text[1024] = {};
      GetWindowTextW(box, caption, 256);
      GetDlgItemTextW(box, 0xFFFF, text, 1024);
      std::printf("%s\t%s\n", Utf8(caption).c_str(), Utf8(text).c_str());
      std::fflush(stdout);
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    Sleep(50);
  }
  return 0;
}

int Window(const wchar_t* class_name) {
  HWND window = FindWindowW(class_name, nullptr);
  if (!window) return 1;
  RECT r{};
  GetWindowRect(window, &r);
  std::printf("%ld %ld %ld %ld %d\n", r.left, r.top, r.right - r.left, r.bottom - r.top, IsWindowVisible(window) ? 1 : 0);
  return 0;
}

int Close(const wchar_t* class_name) {
  HWND window = FindWindowW(class_name, nullptr);
  if (!window) return 1;
  return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 2;
}

BOOL CALLBACK PrintMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) {
    const RECT& r = info.rcMonitor;
    std::printf("%ld %ld %ld %ld %d\n", r.left, r.top, r.right - r.left, r.bottom - r.top,
                (info.dwFlags & MONITORINFOF_PRIMARY) ? 1 : 0);
  }
  return TRUE;
}

int Monitors() {
  EnumDisplayMonitors(nullptr, nullptr, PrintMonitor, 0);
  return 0;
}

int HungService(int seconds) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;  // a posted WM_DESTROY ends nothing here
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = kMainClass;
  if (!RegisterClassW(&window_class)) return 1;
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kMainClass, kMainClass, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                window_class.hInstance, nullptr);
  if (!window) return 1;
  SetTimer(window, 1, static_cast<UINT>(seconds) * 1000, nullptr);
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    DispatchMessageW(&message);
  }
  return 0;
}

int CrashService() {
  HWND main_window = FindWindowW(kMainClass, nullptr);
  DWORD process_id = 0;
  if (!main_window || !GetWindowThreadProcessId(main_window, &process_id)) return 1;
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, process_id);
  if (!process) return 1;
  HANDLE thread = CreateRemoteThread(process, nullptr, 0, nullptr, nullptr, 0, nullptr);
  if (thread) CloseHandle(thread);
  CloseHandle(process);
  return thread ? 0 : 1;
}

int HoldPort(int port, int seconds) {
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0) {
    return 1;
  }
  std::printf("%lu\n", GetCurrentProcessId());
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(seconds) * 1000);
  closesocket(listener);
  return 0;
}

int EventMessage(const wchar_t* file, DWORD id) {
  HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return 1;
  wchar_t text[1024] = {};
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module, id, 0,
                                      text, 1024, nullptr);
  FreeLibrary(module);
  if (length == 0) return 2;
  char utf8[4096] = {};
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8, sizeof utf8 - 1, nullptr, nullptr);
  std::fputs(utf8, stdout);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wcscmp(argv[1], L"tray-icon") == 0) return TrayIcon();
  if (argc >= 2 && std::wcscmp(argv[1], L"exit-from-tray") == 0) return TrayMenu(L"Exit");
  if (argc >= 3 && std::wcscmp(argv[1], L"tray-menu") == 0) return TrayMenu(argv[2]);
  if (argc >= 3 && std::wcscmp(argv[1], L"dialog") == 0) return Dialog(_wtoi(argv[2]), argc >= 4 ? argv[3] : nullptr);
  if (argc >= 3 && std::wcscmp(argv[1], L"boxes") == 0) return Boxes(_wtoi(argv[2]));
  if (argc >= 3 && std::wcscmp(argv[1], L"window") == 0) return Window(argv[2]);
  if (argc >= 3 && std::wcscmp(argv[1], L"close") == 0) return Close(argv[2]);
  if (argc >= 2 && std::wcscmp(argv[1], L"monitors") == 0) return Monitors();
  if (argc >= 3 && std::wcscmp(argv[1], L"hung-service") == 0) return HungService(_wtoi(argv[2]));
  if (argc >= 2 && std::wcscmp(argv[1], L"crash-service") == 0) return CrashService();
  if (argc >= 4 && std::wcscmp(argv[1], L"hold-port") == 0) return HoldPort(_wtoi(argv[2]), _wtoi(argv[3]));
  if (argc >= 4 && std::wcscmp(argv[1], L"event-message") == 0) {
    return EventMessage(argv[2], static_cast<DWORD>(_wtoi(argv[3])));
  }
  std::fputs(
      "usage: wintool tray-icon | exit-from-tray | tray-menu TEXT | boxes SECONDS | dialog SECONDS [PRESS] |"
      " window CLASS | close CLASS | monitors | hung-service SECONDS | crash-service | hold-port PORT SECONDS |"
      " event-message FILE ID\n",
      stderr);
  return 64;
}
