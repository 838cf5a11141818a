// The virtual web view: the functions of the web view interface that the service calls, __cdecl
// as that interface publishes them. It shows the page's address (on Windows in a child window of
// the given parent) and writes every call as a line of "virtual-webview.log" beside itself, so a
// developer or a test sees which address was loaded and how. A build with
// VIRTUAL_WEBVIEW_INCOMPLETE lacks wkeInitializeEx and wkeShowWindow.
//
// A test names one of these functions in VANTREL_VIRTUAL_WEBVIEW_HANG_ON to have it never return,
// as a maker's web view that blocks its caller's thread would: the call is written to the record,
// then the thread waits until the process ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "common/crash_on_call.h"
#include "common/quoted_text.h"
#include "host.h"
#include "platform/callconv.h"

#if defined(_WIN32)
#define WEBVIEW_EXPORT extern "C" __declspec(dllexport)
#else
#define WEBVIEW_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

struct View {
  int number = 0;
  void* window = nullptr;  // our own record where the system gives us no window
};

std::mutex g_lock;
int g_views = 0;

void Log(const std::string& line) {
  std::lock_guard guard(g_lock);
  webview_virtual::AppendLine(webview_virtual::LibraryFolder() + "virtual-webview.log", line);
}

void HangIfNamed(const char* function) {
  const char* chosen = std::getenv("VANTREL_VIRTUAL_WEBVIEW_HANG_ON");
  if (!chosen || std::strcmp(chosen, function) != 0) return;
  Log(std::string("hanging in ") + function);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

std::string Name(const View* view) { return view ? "view=" + std::to_string(view->number) : "view=null"; }

// Texts as they came, with bytes outside printable ASCII as \xHH.
std::string Quote(const char* text) { return text ? virtual_common::Quote(text) : "null"; }

}  // namespace

#if !defined(VIRTUAL_WEBVIEW_INCOMPLETE)
WEBVIEW_EXPORT void VANTREL_CDECL wkeInitializeEx(const void* settings) {
  Log(std::string("wkeInitializeEx settings=") + (settings ? "set" : "null"));
}
#endif

WEBVIEW_EXPORT void* VANTREL_CDECL wkeCreateWebWindow(int type, void* parent, int x, int y, int width, int height) {
  // The web view stays in the service: a test makes it fault here to crash the service itself.
  virtual_common::CrashIfNamed("VANTREL_VIRTUAL_WEBVIEW_CRASH_ON", "wkeCreateWebWindow");
  HangIfNamed("wkeCreateWebWindow");
  auto* view = new View;
  {
    std::lock_guard guard(g_lock);
    view->number = ++g_views;
  }
  view->window = webview_virtual::CreateAddressWindow(parent, x, y, width, height);
  if (!view->window) view->window = view;
  char line[256];
  std::snprintf(line, sizeof line, "wkeCreateWebWindow type=%d parent=%s x=%d y=%d width=%d height=%d -> %s", type,
                webview_virtual::DescribeParent(parent).c_str(), x, y, width, height, Name(view).c_str());
  Log(line);
  return view;
}

WEBVIEW_EXPORT void* VANTREL_CDECL wkeGetWindowHandle(void* handle) {
  auto* view = static_cast<View*>(handle);
  Log("wkeGetWindowHandle " + Name(view));
  return view ? view->window : nullptr;
}

WEBVIEW_EXPORT void VANTREL_CDECL wkeLoadURL(void* handle, const char* url) {
  HangIfNamed("wkeLoadURL");
  auto* view = static_cast<View*>(handle);
  Log("wkeLoadURL " + Name(view) + " url=" + Quote(url));
  if (view && url && view->window != view) webview_virtual::ShowAddress(view->window, url);
}

WEBVIEW_EXPORT void VANTREL_CDECL wkeLoadFile(void* handle, const char* path) {
  auto* view = static_cast<View*>(handle);
  Log("wkeLoadFile " + Name(view) + " url=" + Quote(path));
  if (view && path && view->window != view) webview_virtual::ShowAddress(view->window, path);
}

#if !defined(VIRTUAL_WEBVIEW_INCOMPLETE)
WEBVIEW_EXPORT void VANTREL_CDECL wkeShowWindow(void* handle, bool show) {
  HangIfNamed("wkeShowWindow");
  auto* view = static_cast<View*>(handle);
  Log("wkeShowWindow " + Name(view) + " show=" + (show ? "1" : "0"));
  if (view && view->window != view) webview_virtual::ShowAddressWindow(view->window, show);
}
#endif

WEBVIEW_EXPORT void VANTREL_CDECL wkeDestroyWebWindow(void* handle) {
  HangIfNamed("wkeDestroyWebWindow");
  auto* view = static_cast<View*>(handle);
  Log("wkeDestroyWebWindow " + Name(view));
  if (!view) return;
  if (view->window != view) webview_virtual::DestroyAddressWindow(view->window);
  delete view;
}
