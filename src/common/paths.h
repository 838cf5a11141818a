#pragma once
#include <string>
#include <string_view>

namespace vantrel {

// The executable's directory: its path cut before the last separator (the whole path when it has
// none). The device libraries and Vantrel.ini lie there.
std::string ExecutableDirectory();

// A file name joined to the executable's directory.
std::string BesideExecutable(std::string_view file_name);

// The executable's file name with its extension.
std::string ExecutableFileName();

enum class Installation {
  ForUser,     // the executable's folder is the user's own: everything lies beside the executable
  ForMachine,  // a folder of the administrators (Program Files, /opt/vantrel): the user's data goes elsewhere
};
Installation InstallationKind();

// Where the service and the device libraries write: the log folder, Vantrel.origins, crash dumps
// and markers, the pad's images and the card photo. The executable's directory in an installation
// for the user; the user's data folder (%LOCALAPPDATA%\Vantrel, ~/.local/state/vantrel) in one for
// the machine, created at the first ask. Decided once per process.
std::string DataDirectory();

// A file name joined to the data directory.
std::string InDataDirectory(std::string_view file_name);

}  // namespace vantrel
