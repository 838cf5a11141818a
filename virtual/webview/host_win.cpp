/*
 * Gives the web view its Windows side: the library's folder, an appending log writer and a plain
 * child window that paints an address. The window's text is the only store for the address:
 * ShowAddress sets it and asks for a repaint, and the window procedure reads it back when
 * painting. The window class is registered on the first creation.
 */
#include <windows.h>

#include "host.h"

namespace webview_virtual {
namespace {

constexpr char kClassName[] = "VantrelVirtualWebView";

HMODULE ThisModule() {
  HMODULE self = nullptr;
  // UNCHANGED_REFCOUNT takes no reference, so the handle must not be freed.
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ThisModule), &self);
  return self;
}

LRESULT CALLBACK AddressWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT area;
    GetClientRect(window, &area);
    // The class has no background brush, so the old address is erased here. COLOR_WINDOW + 1 is
    // the Win32 form of a system colour used as a brush.
    FillRect(dc, &area, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    char address[2048] = {};
    GetWindowTextA(window, address, sizeof address);
    const std::string text = std::string("virtual web view\r\n") + address;
    DrawTextA(dc, text.c_str(), -1, &area, DT_LEFT | DT_WORDBREAK);
    // BeginPaint and EndPaint must pair up; without them the area stays invalid and WM_PAINT keeps
    // coming.
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

std::string LibraryFolder() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(ThisModule(), path, MAX_PATH);
  std::string folder = path;
  const auto cut = folder.find_last_of("\\/");
  return cut == std::string::npos ? ".\\" : folder.substr(0, cut + 1);
}

void AppendLine(const std::string& path, const std::string& line) {
  // FILE_APPEND_DATA puts each write at the end, and OPEN_ALWAYS creates the file if it is
  // missing.
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string bytes = line + "\n";
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

void* CreateAddressWindow(void* parent, int x, int y, int width, int height) {
  // Runs once per process, as registering the same class name again would fail; a failure is
  // remembered too, and later calls return null.
  static const bool registered = [] {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = AddressWindowProc;
    window_class.hInstance = ThisModule();
    window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
    window_class.lpszClassName = kClassName;
    return RegisterClassA(&window_class) != 0;
  }();
  if (!registered) return nullptr;
  // Created without WS_VISIBLE, so it stays hidden until ShowAddressWindow. A child window needs a
  // parent, so a null parent gives null.
  return CreateWindowExA(0, kClassName, "", WS_CHILD, x, y, width, height, static_cast<HWND>(parent), nullptr,
                         ThisModule(), nullptr);
}

void ShowAddress(void* window, const std::string& address) {
  SetWindowTextA(static_cast<HWND>(window), address.c_str());
  InvalidateRect(static_cast<HWND>(window), nullptr, TRUE);
}

void ShowAddressWindow(void* window, bool show) { ShowWindow(static_cast<HWND>(window), show ? SW_SHOW : SW_HIDE); }

void DestroyAddressWindow(void* window) { DestroyWindow(static_cast<HWND>(window)); }

std::string DescribeParent(void* parent) {
  if (!parent) return "none";
  char name[256] = {};
  GetClassNameA(static_cast<HWND>(parent), name, sizeof name);
  return name;
}

}  // namespace webview_virtual
