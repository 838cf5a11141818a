#pragma once
// Where a run of the service keeps what it writes when its installation is not the user's.
#include <string>

namespace vantrel::platform {

// Whether the folder is the running user's to write in: on Linux they own it and may write there
// (a root-owned /opt/vantrel is not); on Windows it lies outside the Program Files folders and takes
// a new file.
bool FolderIsUsers(const std::string& folder);

// The user's own data folder of the service, which may not exist yet: %LOCALAPPDATA%\Vantrel on
// Windows; $XDG_STATE_HOME/vantrel, else ~/.local/state/vantrel, on Linux. Empty when the system
// names no such place for this user.
std::string UserDataFolder();

// Creates the folder and its missing parents (on Linux readable by the user alone). True when the
// folder is there afterwards.
bool MakeFolders(const std::string& folder);

}  // namespace vantrel::platform
