/*
 * Finds and creates the user's data folder from the environment, the password database and the
 * file system. Failures come back as false or an empty path.
 */
#include "platform/user_data.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vantrel::platform {

bool FolderIsUsers(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // The effective user must own the folder; write permission through a group is not enough.
  return st.st_uid == geteuid() && access(folder.c_str(), W_OK) == 0;
}

std::string UserDataFolder() {
  // The XDG base directories take absolute paths only; a relative one is to be ignored.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') return std::string(state) + "/vantrel";
  std::string home;
  if (const char* env = std::getenv("HOME"); env && env[0] == '/') {
    home = env;
  } else if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
    home = entry->pw_dir;
  }
  if (home.empty()) return {};
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return home + "/.local/state/vantrel";
}

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  // Starting at 1 skips the root slash: "/a/b" makes "/a", then "/a/b", where the cut is npos and
  // the loop ends.
  for (std::size_t cut = folder.find('/', 1);; cut = folder.find('/', cut + 1)) {
    const std::string part = folder.substr(0, cut);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (cut == std::string::npos) break;
  }
  // EEXIST also comes for a plain file, so the type is checked here.
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vantrel::platform
