#pragma once
// The desktop companion: a small process of our own (vantrel-desktop beside the service, Linux)
// that holds the desktop toolkit, so the service links none of it and a crash inside the toolkit
// or the web engine ends the companion alone. It shows the built-in web view on the pad's screen,
// the question about a page and the tray icon. The service starts it when first needed, talks to
// it over a socket pair in lines (desktop_line.h) and starts it again when it has died.
// Windows shows all of these itself: there, the companion is never available.
#include <string>
#include <string_view>

#include "desktop/ui.h"

namespace vantrel::desktop {

// Whether the companion can be used: its file lies beside the service and there is a display to
// show on. Says once in the log why not, when a display exists but the companion does not.
bool DesktopCompanionAvailable();

// A borderless window for one page, hidden until shown, at `inside` within ExternWindow, which is
// at `extern_window` on the screen; it follows ExternWindow's moves as a child window would. 0 when
// the companion cannot run. Ids are never reused.
int CreateDesktopView(Rect extern_window, Rect inside);
// ExternWindow has moved: the views' windows move with it.
void MoveDesktopViews(Rect extern_window);
// False when the page cannot be shown: no companion, or an address longer than the channel to it
// carries (said in the log).
bool LoadDesktopView(int view, std::string_view utf8_address);
void ShowDesktopView(int view);
void CloseDesktopView(int view);

// The question about a page in the companion's dialog; NoDialog when the companion cannot run.
PageQuestionAnswer AskThroughDesktop(std::string_view origin, int wait_ms);

// The tray icon with its menu, shown by the companion now and after each restart. `on_exit` and
// `on_forget` (the user has confirmed already) run on a thread of the companion's connection.
void StartDesktopTray(void (*on_exit)(), void (*on_forget)());
void SetDesktopTrayStatus(std::string_view utf8_status);

}  // namespace vantrel::desktop
