#pragma once
// The binding to the web view library (node beside the executable) that renders the page on the
// pad's screen. Only the functions the service calls are looked up; a missing one is reported in
// a message box captioned with its name and is never called. All of it runs on the main thread.
#include <string>

#include "desktop/ui.h"

namespace vantrel::screen {

using WebView = void*;  // opaque to us

// Loads the library (one more reference every time, never released), initialises it and looks up
// the functions. 1 when loaded, also with functions missing; 0 when it cannot be loaded, and then
// the functions of an earlier load stay in use. Where no library has ever loaded, the built-in
// view (builtin_webview.h) fills the slots instead, when there is one: 1 as well.
int LoadWebViewLibrary(const std::string& path);

// Each returns false (or null) without calling anything when its function is missing.
WebView CreateWebWindow(desktop::NativeWindow parent, int x, int y, int width, int height);
desktop::NativeWindow GetWebViewWindow(WebView view);
bool LoadUrl(WebView view, const char* url);
bool LoadFile(WebView view, const char* url);
bool ShowWebView(WebView view, bool show);
bool DestroyWebWindow(WebView view);

}  // namespace vantrel::screen
