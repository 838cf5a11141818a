#pragma once
// The built-in web view: the page on the pad's screen without a web view library beside the
// service. It offers the library's functions that the binding calls, under the same names and
// with the same effects, each page in a borderless window of the desktop companion placed where
// ExternWindow is (desktop/desktop_companion.h). Main thread only, as the library's calls.

namespace vantrel::screen {

// Whether there is a built-in view to fall back on (the desktop companion and a display).
bool BuiltInWebViewAvailable();

// The built-in function of the library's name (wkeLoadURL, ...), or null for one it lacks.
void* BuiltInWebViewFunction(const char* name);

}  // namespace vantrel::screen
