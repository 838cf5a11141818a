#include "shell/autorun.h"

#include "common/ini_value.h"
#include "common/log.h"
#include "common/paths.h"
#include "common/settings.h"
#include "common/text.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vantrel {
namespace {

constexpr char kValueName[] = "Vantrel.exe";

// Whether `executable` is a copy that an installer put in place: its uninstaller lies beside it.
bool IsInstalledCopy(const std::string& executable) {
  const std::size_t cut = executable.rfind(platform::PathSeparator());
  if (cut == std::string::npos || !platform::PathExists(executable)) return false;
  const std::string folder = executable.substr(0, cut + 1);
  return platform::PathExists(folder + (platform::PathSeparator() == '\\' ? "uninstall.exe" : "uninstall.sh"));
}

// What the session should start: the guardian when one lies beside the executable (it starts the
// service and starts it again after a crash), else the executable itself.
std::string ProgramToStart(const std::string& self) {
  const std::size_t cut = self.rfind(platform::PathSeparator());
  if (cut == std::string::npos) return self;
  const std::string guardian =
      self.substr(0, cut + 1) + (platform::PathSeparator() == '\\' ? "VantrelGuardian.exe" : "vantrel-guardian");
  return platform::PathExists(guardian) ? guardian : self;
}

// `[Autostart] register=no` in the settings: the session's start is the administrators' (the
// machine's Run value, /etc/xdg/autostart), and the service writes no entry of its own.
bool RegistrationTurnedOff() {
  const auto value = IniFileValue(SettingsFilePath(), "Autostart", "register");
  if (!value) return false;
  for (const char* off : {"no", "off", "false", "0"}) {
    if (EqualsIgnoringCase(*value, off)) return true;
  }
  for (const char* on : {"yes", "on", "true", "1"}) {
    if (EqualsIgnoringCase(*value, on)) return false;
  }
  WriteLog("settings", "[Autostart] register is neither yes nor no; the service registers its autostart entry");
  return false;
}

}  // namespace

void RegisterAutorun() {
  // An installation for every user is started by the machine's own entry (the machine's Run value,
  // /etc/xdg/autostart); one of the user's own beside it would start a second guardian, and would
  // outlive the installation's removal.
  if (InstallationKind() == Installation::ForMachine) return;
  if (RegistrationTurnedOff()) {
    WriteLog("autostart", "not registered: [Autostart] register=no (from " + LayerOfSection("Autostart")->name + ")");
    return;
  }
  const std::string program = ProgramToStart(platform::ModulePath());
  // An installation for every user (the per-machine MSI) starts in each session through the
  // computer's entry: one of the user's own would start a second guardian.
  if (EqualsIgnoringCase(platform::RegisteredAutorunForAllUsers(kValueName), program)) return;
  // A copy run from elsewhere (an unpacked package, a download folder) leaves the installed copy's
  // entry alone, so that the next session still starts the installed one.
  const std::string registered = platform::RegisteredAutorun(kValueName);
  if (!registered.empty() && registered != program && IsInstalledCopy(registered)) return;
  const auto result = platform::RegisterAutorun(kValueName, program);
  if (result == platform::AutorunResult::WriteFailed) WriteLog("Error", "Failed to start the service automatically");
}

}  // namespace vantrel
