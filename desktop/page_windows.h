#pragma once
// The pages on the pad's screen: one borderless window with a web view each, hidden until shown,
// gone when closed. Each stands for a child window of the service's ExternWindow: it lies at its
// place inside ExternWindow and follows ExternWindow's moves.
#include <string>

namespace vantrel::desktop {

// Where ExternWindow is on the screen now; every page's window moves with it.
void SetExternWindowOrigin(int x, int y);
void CreatePageWindow(int id, int x, int y, int width, int height);
void LoadPage(int id, const std::string& address);
void ShowPageWindow(int id);
void ClosePageWindow(int id);

}  // namespace vantrel::desktop
