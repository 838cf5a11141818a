#include "platform/policy_settings.h"

#include <sys/stat.h>

#include "platform/regular_file.h"
#include "platform/system_error.h"

namespace vantrel::platform {
namespace {

constexpr char kFolder[] = "/etc/vantrel";
constexpr char kFile[] = "/etc/vantrel/Vantrel.ini";

// Root's and written by root alone: anything else could be a user's, and a user's file must not
// stand above the administrators'.
std::string NotRootsOwn(const struct stat& st, const char* what) {
  if (st.st_uid != 0) return std::string(what) + " is not owned by root";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return std::string(what) + " is writable by others than root";
  return {};
}

}  // namespace

std::vector<PolicySettings> ReadPolicySettings() {
  PolicySettings file;
  file.name = kFile;
  struct stat folder {}, st {};
  if (stat(kFile, &st) != 0) return {file};
  if (stat(kFolder, &folder) == 0) file.problem = NotRootsOwn(folder, kFolder);
  if (file.problem.empty()) file.problem = NotRootsOwn(st, "the file");
  if (file.problem.empty() && !S_ISREG(st.st_mode)) file.problem = "not a plain file";
  if (!file.problem.empty()) {
    file.state = PolicySettings::State::Ignored;
    return {file};
  }
  // Written by hand, so far below 1 MiB.
  const FileReadResult read = ReadRegularFile(kFile, 1024 * 1024, file.text);
  if (read.outcome != FileReadResult::Ok) {
    file.state = PolicySettings::State::Unreadable;
    file.problem = read.outcome == FileReadResult::NoMemory ? "not enough memory" : SystemErrorText(read.system_error);
    file.text.clear();
    return {file};
  }
  file.state = PolicySettings::State::Read;
  return {file};
}

}  // namespace vantrel::platform
