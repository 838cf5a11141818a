#pragma once
#include <string>
#include <string_view>

namespace vantrel {

// The executable's directory: its path cut before the last separator (the whole path when it has
// none). The log folder, the device libraries and the exchanged image files all lie there.
std::string ExecutableDirectory();

// A file name joined to the executable's directory.
std::string BesideExecutable(std::string_view file_name);

// The executable's file name with its extension.
std::string ExecutableFileName();

}  // namespace vantrel
