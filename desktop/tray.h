#pragma once
// The tray icon as a StatusNotifierItem, with the tip and the menu "Forget allowed pages" and
// "Exit". Where the session bus has no tray host (StatusNotifierWatcher), there is none, and the
// service is told why.
#include <string>

namespace vantrel::desktop {

void StartTray(bool chinese);
// The tip's lines below the service's name (empty: the name alone).
void SetTrayStatus(const std::string& status);

}  // namespace vantrel::desktop
