// ExternWindow's four messages, handled on the main thread: open a page, start signing, start
// fingerprint capture, close the page. The service itself starts the pad on the asking page's
// thread (the pad's library may take its whole call deadline); the two start messages stay for
// any program that sends them.
#include "screen/extern_window.h"

#include <cctype>
#include <string>

#include "common/paths.h"
#include "pad/pad_start.h"
#include "platform/dynlib.h"
#include "screen/page_state.h"
#include "screen/show_url.h"
#include "screen/webview_library.h"

namespace vantrel::screen {
namespace {

// The web view in ExternWindow; main thread only.
WebView g_page_view = nullptr;
bool g_page_live = false;

bool IsFileAddress(const std::string& url) {
  if (url.size() < 4) return false;
  std::string head = url.substr(0, 4);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head == "file";
}

void OpenPage(const UrlRequest* request) {
  const std::string url = request && request->text ? request->text : "";
  LoadWebViewLibrary(BesideExecutable(platform::LibraryFileName("node")));

  // Two pages asking at once can both find no page and both send this message: the view of the
  // first must not be forgotten while it lives.
  if (g_page_live) {
    DestroyWebWindow(g_page_view);
    g_page_live = false;
  }
  const desktop::Rect rect = CurrentExtendedRect();
  WebView view = CreateWebWindow(desktop::ExternWindowHandle(), 0, 0, rect.width, rect.height);
  if (!view) return;  // no web view to show the page in
  g_page_view = view;
  g_page_live = true;
  NotePageViewCreated();

  if (!desktop::WindowExists(GetWebViewWindow(view))) return;
  if (IsFileAddress(url)) {
    LoadFile(view, url.c_str());
  } else {
    LoadUrl(view, url.c_str());
  }
  ShowWebView(view, true);
  desktop::ShowExternWindow(true);
}

void ClosePage() {
  if (!g_page_live) return;
  DestroyWebWindow(g_page_view);
  g_page_live = false;
  desktop::ShowExternWindow(false);
}

}  // namespace

std::intptr_t ExternWindowProc(unsigned message, std::uintptr_t, std::intptr_t lparam) {
  switch (message) {
    case desktop::kMsgOpenUrl:
      OpenPage(reinterpret_cast<const UrlRequest*>(lparam));
      break;
    case desktop::kMsgStartSign:
      pad::StartSigningOnPad();
      break;
    case desktop::kMsgStartFinger:
      pad::StartFingerprintOnPad();
      break;
    case desktop::kMsgDestroy:
      ClosePage();
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace vantrel::screen
