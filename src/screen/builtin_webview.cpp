#include "screen/builtin_webview.h"

#include <cstring>
#include <string>

#include "desktop/desktop_companion.h"
#include "desktop/ui.h"
#include "platform/codepage.h"
#include "screen/webview_library.h"

namespace vantrel::screen {
namespace {

// What a handle of the built-in view points to: the companion's number for its window.
struct BuiltInView {
  int id = 0;
  bool loaded = false;  // its page went to the companion; a view without one is never shown
};

BuiltInView* ViewOf(WebView view) { return static_cast<BuiltInView*>(view); }

void InitializeEx(const void*) {}

// The library's popup window lies at (x, y) inside its parent, ExternWindow, and moves with it;
// the companion's window goes to the same place on the screen and follows ExternWindow's moves.
WebView CreateWebWindow(int, desktop::NativeWindow, int x, int y, int width, int height) {
  const int id = desktop::CreateDesktopView(desktop::ExternWindowRect(), {x, y, width, height});
  if (!id) return nullptr;
  return new BuiltInView{id};
}

// The library's callers only ask whether the view has a window: the view stands for its own.
desktop::NativeWindow GetWindowHandle(WebView view) { return view; }

// Addresses reach the companion as UTF-8; the address of a file is loaded as any other.
void Load(WebView view, const char* url) {
  if (view) ViewOf(view)->loaded = desktop::LoadDesktopView(ViewOf(view)->id, platform::AnsiToUtf8(url ? url : ""));
}

void ShowWindow(WebView view, bool show) {
  if (view && show && ViewOf(view)->loaded) desktop::ShowDesktopView(ViewOf(view)->id);
}

void DestroyWebWindow(WebView view) {
  if (!view) return;
  desktop::CloseDesktopView(ViewOf(view)->id);
  delete ViewOf(view);
}

struct Function {
  const char* name;
  void* address;
};

const Function kFunctions[] = {
    {"wkeInitializeEx", reinterpret_cast<void*>(&InitializeEx)},
    {"wkeCreateWebWindow", reinterpret_cast<void*>(&CreateWebWindow)},
    {"wkeGetWindowHandle", reinterpret_cast<void*>(&GetWindowHandle)},
    {"wkeLoadURL", reinterpret_cast<void*>(&Load)},
    {"wkeLoadFile", reinterpret_cast<void*>(&Load)},
    {"wkeShowWindow", reinterpret_cast<void*>(&ShowWindow)},
    {"wkeDestroyWebWindow", reinterpret_cast<void*>(&DestroyWebWindow)},
};

}  // namespace

bool BuiltInWebViewAvailable() { return desktop::DesktopCompanionAvailable(); }

void* BuiltInWebViewFunction(const char* name) {
  for (const Function& function : kFunctions) {
    if (std::strcmp(function.name, name) == 0) return function.address;
  }
  return nullptr;
}

}  // namespace vantrel::screen
