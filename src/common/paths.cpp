#include "common/paths.h"

#include "platform/process.h"
#include "platform/user_data.h"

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

Installation InstallationKind() {
  static const Installation kind =
      platform::FolderIsUsers(ExecutableDirectory()) ? Installation::ForUser : Installation::ForMachine;
  return kind;
}

std::string DataDirectory() {
  static const std::string directory = [] {
    if (InstallationKind() == Installation::ForUser) return ExecutableDirectory();
    std::string folder = platform::UserDataFolder();
    // A user the system names no data folder for (no home) still gets an answer; what is written
    // there then fails and is said where it fails, as it would beside the executable.
    if (folder.empty()) return ExecutableDirectory();
    platform::MakeFolders(folder);
    return folder;
  }();
  return directory;
}

std::string InDataDirectory(std::string_view file_name) {
  std::string path = DataDirectory();
  path += platform::PathSeparator();
  path += file_name;
  return path;
}

}  // namespace vantrel
