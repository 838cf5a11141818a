#pragma once
// The tray icon as a StatusNotifierItem, with the tip and the menu "Forget allowed pages" and
// "Exit". While the session bus has no tray host (StatusNotifierWatcher) there is none, the
// service is told why, and the icon comes when a host starts.
#include <string>

namespace vantrel::desktop {

void StartTray(bool chinese);
// The tip's lines below the service's name (empty: the name alone).
void SetTrayStatus(const std::string& status);

}  // namespace vantrel::desktop
