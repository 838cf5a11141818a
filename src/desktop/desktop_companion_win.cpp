#include "desktop/desktop_companion.h"

// Windows shows the web view's windows, the question and the tray icon itself.
namespace vantrel::desktop {

bool DesktopCompanionAvailable() { return false; }
int CreateDesktopView(Rect, Rect) { return 0; }
void MoveDesktopViews(Rect) {}
bool LoadDesktopView(int, std::string_view) { return false; }
void ShowDesktopView(int) {}
void CloseDesktopView(int) {}
PageQuestionAnswer AskThroughDesktop(std::string_view, int) { return PageQuestionAnswer::NoDialog; }
void StartDesktopTray(void (*)(), void (*)()) {}
void SetDesktopTrayStatus(std::string_view) {}

}  // namespace vantrel::desktop
