#include "screen/webview_library.h"

#include <array>

#include "platform/callconv.h"
#include "platform/dynlib.h"
#include "platform/report.h"
#include "screen/builtin_webview.h"

namespace vantrel::screen {
namespace {

enum Slot {
  kInitializeEx,
  kCreateWebWindow,
  kGetWindowHandle,
  kLoadURL,
  kLoadFile,
  kShowWindow,
  kDestroyWebWindow,
  kSlotCount
};

constexpr std::array<const char*, kSlotCount> kNames{
    "wkeInitializeEx", "wkeCreateWebWindow", "wkeGetWindowHandle", "wkeLoadURL",
    "wkeLoadFile",     "wkeShowWindow",      "wkeDestroyWebWindow",
};

// The library's interface is __cdecl on Windows.
using InitializeExFn = void(VANTREL_CDECL*)(const void* settings);
using CreateWebWindowFn = WebView(VANTREL_CDECL*)(int type, desktop::NativeWindow parent, int x, int y, int width,
                                                  int height);
using GetWindowHandleFn = desktop::NativeWindow(VANTREL_CDECL*)(WebView);
using LoadFn = void(VANTREL_CDECL*)(WebView, const char*);
using ShowWindowFn = void(VANTREL_CDECL*)(WebView, bool);
using DestroyWebWindowFn = void(VANTREL_CDECL*)(WebView);

// Touched on the main thread only.
std::array<void*, kSlotCount> g_slots{};
bool g_library_loaded = false;  // once the library has loaded, its functions stay
// Once the built-in view has shown a page, it stays for the run: a library put beside the service
// later must never be handed a view of the built-in one to destroy.
bool g_built_in_in_use = false;

template <typename Fn>
Fn SlotAs(Slot slot) {
  return reinterpret_cast<Fn>(g_slots[slot]);
}

// A popup window of the web view library; type 2 in its interface.
constexpr int kWindowTypePopup = 2;

void ReportMissing(const char* name) { desktop::ShowMessageBox("wke api not found", name); }

// Without a library, the built-in view fills the slots (the library's of an earlier load stay).
int FillWithBuiltInView() {
  if (g_library_loaded || !BuiltInWebViewAvailable()) return 0;
  static bool said = false;
  if (!said) {
    said = true;
    platform::Report("screen", "no web view library beside the service: pages on the pad's screen open in the "
                               "built-in web view");
  }
  for (int slot = 0; slot < kSlotCount; ++slot) g_slots[slot] = BuiltInWebViewFunction(kNames[slot]);
  g_built_in_in_use = true;
  return 1;
}

}  // namespace

int LoadWebViewLibrary(const std::string& path) {
  if (g_built_in_in_use) return 1;
  platform::LibraryHandle library = platform::LoadLibraryAt(path);
  if (!library) return FillWithBuiltInView();
  g_library_loaded = true;
  g_slots[kInitializeEx] = platform::FindExport(library, kNames[kInitializeEx]);
  if (auto initialize = SlotAs<InitializeExFn>(kInitializeEx)) {
    initialize(nullptr);
  }
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (slot != kInitializeEx) g_slots[slot] = platform::FindExport(library, kNames[slot]);
    if (!g_slots[slot]) ReportMissing(kNames[slot]);
  }
  return 1;
}

WebView CreateWebWindow(desktop::NativeWindow parent, int x, int y, int width, int height) {
  auto fn = SlotAs<CreateWebWindowFn>(kCreateWebWindow);
  return fn ? fn(kWindowTypePopup, parent, x, y, width, height) : nullptr;
}

desktop::NativeWindow GetWebViewWindow(WebView view) {
  auto fn = SlotAs<GetWindowHandleFn>(kGetWindowHandle);
  return fn ? fn(view) : nullptr;
}

bool LoadUrl(WebView view, const char* url) {
  auto fn = SlotAs<LoadFn>(kLoadURL);
  if (fn) fn(view, url);
  return fn != nullptr;
}

bool LoadFile(WebView view, const char* url) {
  auto fn = SlotAs<LoadFn>(kLoadFile);
  if (fn) fn(view, url);
  return fn != nullptr;
}

bool ShowWebView(WebView view, bool show) {
  auto fn = SlotAs<ShowWindowFn>(kShowWindow);
  if (fn) fn(view, show);
  return fn != nullptr;
}

bool DestroyWebWindow(WebView view) {
  auto fn = SlotAs<DestroyWebWindowFn>(kDestroyWebWindow);
  if (fn) fn(view);
  return fn != nullptr;
}

}  // namespace vantrel::screen
