#include "common/paths.h"

#include "platform/process.h"

namespace vantrel {

std::string ExecutableDirectory() {
  // The executable does not move while it runs: its path is asked for once.
  static const std::string directory = [] {
    const std::string path = platform::ModulePath();
    const auto cut = path.find_last_of(platform::PathSeparator());
    return cut == std::string::npos ? path : path.substr(0, cut);
  }();
  return directory;
}

std::string BesideExecutable(std::string_view file_name) {
  std::string path = ExecutableDirectory();
  path += platform::PathSeparator();
  path += file_name;
  return path;
}

std::string ExecutableFileName() {
  const std::string path = platform::ModulePath();
  const auto cut = path.find_last_of(platform::PathSeparator());
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace vantrel
