// The custom actions of the MSIs (installer/windows/vantrel.wxs, per user and per machine), a DLL
// kept in the MSI's Binary table. They do what the setup program does beyond copying files: choose
// the folder of an earlier installation, refuse what the setup refuses, end the running guardian and
// service, place the site's Vantrel.ini, remove the files the service and its tools made, and start
// the new service under its guardian and wait until it answers. Every line goes to the installer's
// log (msiexec /l*v) and to %TEMP%\Vantrel-msi.log. Once the product is installed nothing fails the
// installation: what keeps the service from answering is a warning, so that a deployment tool
// never counts an installed product as failed.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <cstdio>
#include <string>
#include <vector>

#include "service_control.h"

namespace {

constexpr wchar_t kProduct[] = L"ZEKT Multi-function Service";
// Written by the MSI itself (the service component's key, in HKCU per user, in HKLM per machine):
// where it installed the service.
constexpr wchar_t kMsiKey[] = L"Software\\ZEKT\\Vantrel";
constexpr wchar_t kMsiFolderValue[] = L"InstallFolder";
// The setup program's registration; its installation is a different one.
constexpr wchar_t kSetupKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel";
// One setup, uninstaller or MSI action of this user at a time (the setup program takes it too).
constexpr wchar_t kLockName[] = L"Local\\Vantrel-setup";
constexpr DWORD kLockWaitMs = 120000;
constexpr long kLogFileBound = 1 << 20;

std::wstring Property(MSIHANDLE install, const wchar_t* name) {
  DWORD size = 0;
  wchar_t empty[1] = L"";
  if (MsiGetPropertyW(install, name, empty, &size) != ERROR_MORE_DATA) return L"";
  std::wstring value(size + 1, L'\0');
  size = static_cast<DWORD>(value.size());
  if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return L"";
  value.resize(size);
  return value;
}

std::string Utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// Appends a line to %TEMP%\Vantrel-msi.log, started again once it passes its bound.
void AppendToLogFile(const std::wstring& line) {
  wchar_t temp[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) return;
  std::wstring path = std::wstring(temp, length) + L"Vantrel-msi.log";
  FILE* file = _wfopen(path.c_str(), L"ab");
  if (!file) return;
  if (std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) > kLogFileBound) {
    std::fclose(file);
    file = _wfopen(path.c_str(), L"wb");
    if (!file) return;
  }
  SYSTEMTIME now;
  GetLocalTime(&now);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  std::string text = stamp + Utf8(line) + "\r\n";
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// A message for the installer: its log, and for an error a message box when it has a user interface.
void Say(MSIHANDLE install, INSTALLMESSAGE kind, const std::wstring& text) {
  AppendToLogFile(text);
  MSIHANDLE record = MsiCreateRecord(1);
  // Field 0 is a template: the text goes into field 1, so that brackets in it stay as they are.
  MsiRecordSetStringW(record, 0, L"[1]");
  MsiRecordSetStringW(record, 1, text.c_str());
  MsiProcessMessage(install, kind, record);
  MsiCloseHandle(record);
}

void Log(MSIHANDLE install, const std::wstring& text) { Say(install, INSTALLMESSAGE_INFO, text); }

// Said once the product is installed: the installation succeeds, and the log says what is wrong.
void Warn(MSIHANDLE install, const std::wstring& text) {
  Say(install, INSTALLMESSAGE(INSTALLMESSAGE_WARNING | MB_OK | MB_ICONWARNING), L"Warning: " + text);
}

UINT Fail(MSIHANDLE install, const std::wstring& text) {
  Say(install, INSTALLMESSAGE(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), text);
  return ERROR_INSTALL_FAILURE;
}

std::wstring WithBackslash(std::wstring folder) {
  if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
  return folder;
}

std::wstring RegistryText(HKEY root, const wchar_t* key, const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) return L"";
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS) return L"";
  value.resize(wcslen(value.c_str()));
  return value;
}

std::wstring UserValue(const wchar_t* key, const wchar_t* name) { return RegistryText(HKEY_CURRENT_USER, key, name); }

// The per-machine MSI (ALLUSERS=1) installs for every user of the computer; the per-user one for the
// user who runs it.
bool ForAllUsers(MSIHANDLE install) { return Property(install, L"VantrelScope") == L"machine"; }
HKEY ScopeRoot(bool for_all_users) { return for_all_users ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }
bool IsFolder(const std::wstring& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
bool IsFile(const std::wstring& path) {
  DWORD a = Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The names in a folder matching `pattern`, "." and ".." left out.
std::vector<std::wstring> Names(const std::wstring& folder, const wchar_t* pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// Whether a folder holds what an installation of ours, or one removed before, leaves: the service,
// its log folder (days, crash dumps), the site's settings, the user's answers, or a device library
// that the README tells administrators to put beside the service.
bool HoldsOurFiles(const std::wstring& folder) {
  for (const wchar_t* name : {L"Vantrel.exe", L"Vantrel.ini", L"Vantrel.origins", L"PiboSignF.dll", L"node.dll",
                              L"termb.dll"}) {
    if (IsFile(folder + name)) return true;
  }
  return !Names(folder + L"log\\", L"????_??_??.txt").empty() || !Names(folder + L"log\\", L"Vantrel_crash_*.dmp").empty();
}

// What the service and the devices make in a folder of its (the installation folder per user, the
// user's data folder per machine): the images always, and with `purge` the logs, the crash dumps and
// marker, the settings and the answers. Nothing else, and the folders only when they are empty.
void RemoveMadeFiles(MSIHANDLE install, const std::wstring& folder, bool purge) {
  // Images the devices left for the service: signatures, fingerprints and card photos.
  for (const wchar_t* image : {L"sign.png", L"finger.png", L"signF.png", L"zp.jpg"}) {
    DeleteFileW((folder + image).c_str());
  }
  if (!purge) return;
  Log(install, L"Removing the logs, crash dumps and settings from " + folder);
  const std::wstring log = folder + L"log\\";
  for (const wchar_t* pattern : {L"????_??_??.txt", L"Vantrel_crash_*.dmp", L"crash_marker.txt"}) {
    for (const std::wstring& name : Names(log, pattern)) DeleteFileW((log + name).c_str());
  }
  RemoveDirectoryW((folder + L"log").c_str());
  DeleteFileW((folder + L"Vantrel.ini").c_str());
  DeleteFileW((folder + L"Vantrel.origins").c_str());
}

// Holds the lock of this user's setups while an action changes the installation.
class SetupLock {
 public:
  explicit SetupLock(MSIHANDLE install) : mutex_(CreateMutexW(nullptr, FALSE, kLockName)) {
    if (!mutex_) {
      held_ = true;  // without a lock object the action goes on, as the setup's would
      return;
    }
    DWORD result = WaitForSingleObject(mutex_, 0);
    if (result == WAIT_TIMEOUT) {
      Log(install, L"Another setup or uninstaller of " + std::wstring(kProduct) + L" is running: waiting for it");
      result = WaitForSingleObject(mutex_, kLockWaitMs);
    }
    held_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  }
  ~SetupLock() {
    if (!mutex_) return;
    if (held_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  SetupLock(const SetupLock&) = delete;
  SetupLock& operator=(const SetupLock&) = delete;
  bool held() const { return held_; }

 private:
  HANDLE mutex_;
  bool held_ = false;
};

UINT LockRefused(MSIHANDLE install) {
  return Fail(install, L"Another setup or uninstaller of " + std::wstring(kProduct) +
                           L" has not finished within two minutes: nothing was changed");
}

// The values an immediate action hands to a deferred one (CustomActionData), separated by "|",
// which no Windows path holds.
std::vector<std::wstring> Fields(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(L'|', start)) != std::wstring::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

#define MSI_ACTION extern "C" __declspec(dllexport) UINT __stdcall

// Before the folders are resolved: INSTALLFOLDER when given, else the folder of the installation
// this MSI made before (so that an upgrade or a removal finds it), becomes the service's folder.
MSI_ACTION ChooseFolder(MSIHANDLE install) {
  bool removing = Property(install, L"REMOVE") == L"ALL";
  const bool all_users = ForAllUsers(install);
  Log(install, std::wstring(kProduct) + L" " + Property(install, L"ProductVersion") + L" (" +
                   Property(install, L"VantrelArch") + (all_users ? L", for all users" : L"") +
                   L"), MSI: " + (removing ? L"removing" : L"installing"));
  std::wstring folder = Property(install, L"INSTALLFOLDER");
  if (folder.empty()) folder = RegistryText(ScopeRoot(all_users), kMsiKey, kMsiFolderValue);
  if (!folder.empty()) MsiSetPropertyW(install, L"VantrelFolder", WithBackslash(folder).c_str());
  return ERROR_SUCCESS;
}

// Before anything is changed: refuses another installation of this user and a folder of other
// files, finds the site's settings, and hands what PlaceSettings needs to it.
MSI_ACTION CheckInstall(MSIHANDLE install) {
  std::wstring folder = WithBackslash(Property(install, L"VantrelFolder"));
  std::wstring setup_folder = WithBackslash(UserValue(kSetupKey, L"InstallLocation"));
  if (!setup_folder.empty() && IsFile(setup_folder + L"uninstall.exe")) {
    return Fail(install, std::wstring(kProduct) + L" is already installed in " + setup_folder +
                             L" by its setup program. Remove it first (Apps & features, or " + setup_folder +
                             L"uninstall.exe), then install the MSI. Nothing was changed.");
  }
  // One installation per user: the other MSI's (per user or per machine) would start a second
  // service in the same session, and the two would fight for the port.
  const bool all_users = ForAllUsers(install);
  std::wstring other = RegistryText(ScopeRoot(!all_users), kMsiKey, kMsiFolderValue);
  if (!other.empty() && IsFile(WithBackslash(other) + L"Vantrel.exe")) {
    return Fail(install, std::wstring(kProduct) + L" is already installed in " + WithBackslash(other) +
                             (all_users ? L" for this user by its per-user MSI" : L" for all users by its per-machine MSI") +
                             L". Remove it first, then install this MSI. Nothing was changed.");
  }
  if (!HoldsOurFiles(folder) && !Names(folder, L"*").empty()) {
    return Fail(install, folder + L" holds other files and no installation of " + kProduct +
                             L". Choose an empty or new folder (INSTALLFOLDER=...). Nothing was changed.");
  }

  std::wstring settings = Property(install, L"INI");
  if (settings.empty()) {
    std::wstring package = Property(install, L"OriginalDatabase");
    std::wstring beside = package.substr(0, package.find_last_of(L'\\') + 1) + L"Vantrel.ini";
    if (package.find(L'\\') != std::wstring::npos && IsFile(beside)) settings = beside;
  } else if (!IsFile(settings)) {
    return Fail(install, L"The settings file " + settings + L" cannot be found: nothing was changed.");
  }
  if (!settings.empty()) {
    std::wstring replace = Property(install, L"INI_REPLACE");
    bool replacing = !replace.empty() && replace != L"0";
    MsiSetPropertyW(install, L"PlaceSettings", (settings + L"|" + (replacing ? L"1" : L"0") + L"|" + folder).c_str());
  }
  Log(install, L"Installing into " + folder);
  Log(install, Property(install, L"DeviceLibrariesText"));
  return ERROR_SUCCESS;
}

// Before files are replaced or removed: the running guardian ends, then the running service.
MSI_ACTION EndService(MSIHANDLE install) {
  SetupLock lock(install);
  if (!lock.held()) return LockRefused(install);
  auto log = [install](const std::wstring& line) { Log(install, line); };
  msi_actions::EndRunningGuardian(log);
  bool ended = msi_actions::EndRunningService(log);
  return ended ? ERROR_SUCCESS : Fail(install, L"The running " + std::wstring(kProduct) +
                                                   L" cannot be ended: end Vantrel.exe in the Task Manager, then "
                                                   L"try again. Nothing was changed.");
}

// In the installation script, after the files: the site's Vantrel.ini beside the service; an
// existing one is kept unless INI_REPLACE asks.
MSI_ACTION PlaceSettings(MSIHANDLE install) {
  std::vector<std::wstring> values = Fields(Property(install, L"CustomActionData"));
  if (values.size() != 3 || values[0].empty()) return ERROR_SUCCESS;
  const std::wstring& source = values[0];
  std::wstring target = values[2] + L"Vantrel.ini";
  if (IsFile(target) && values[1] != L"1") {
    Log(install, L"Kept the existing " + target + L" (INI_REPLACE=1 replaces it with " + source + L")");
    return ERROR_SUCCESS;
  }
  if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
    return Fail(install, L"The settings " + source + L" cannot be copied to " + target + L" (Windows error " +
                             std::to_wstring(GetLastError()) + L")");
  }
  Log(install, L"Installed the settings " + source + L" as " + target);
  return ERROR_SUCCESS;
}

// In the removal script, just before the MSI's own files: what the service's tools and devices made
// beside it (browser policies, images), and with PURGE=1 the service's own files (logs, crash dumps,
// settings, answers); the same in the installing user's data folder when the MSI is per machine.
// Nothing else: the MSI then removes the folder only when it is empty.
MSI_ACTION RemoveServiceFiles(MSIHANDLE install) {
  std::vector<std::wstring> values = Fields(Property(install, L"CustomActionData"));
  std::wstring folder = WithBackslash(values[0]);
  bool purge = values.size() > 1 && !values[1].empty() && values[1] != L"0";
  if (folder.size() < 2) return ERROR_SUCCESS;
  const wchar_t* policy_files[] = {
      L"browser-policies\\windows\\vantrel-browser-policies.reg",
      L"browser-policies\\etc\\chromium\\policies\\managed\\vantrel.json",
      L"browser-policies\\etc\\opt\\chrome\\policies\\managed\\vantrel.json",
      L"browser-policies\\etc\\opt\\edge\\policies\\managed\\vantrel.json",
  };
  for (const wchar_t* file : policy_files) DeleteFileW((folder + file).c_str());
  // Deepest first; a folder that still holds something stays.
  const wchar_t* policy_folders[] = {
      L"browser-policies\\windows", L"browser-policies\\etc\\chromium\\policies\\managed",
      L"browser-policies\\etc\\chromium\\policies", L"browser-policies\\etc\\chromium",
      L"browser-policies\\etc\\opt\\chrome\\policies\\managed", L"browser-policies\\etc\\opt\\chrome\\policies",
      L"browser-policies\\etc\\opt\\chrome", L"browser-policies\\etc\\opt\\edge\\policies\\managed",
      L"browser-policies\\etc\\opt\\edge\\policies", L"browser-policies\\etc\\opt\\edge",
      L"browser-policies\\etc\\opt", L"browser-policies\\etc", L"browser-policies",
  };
  for (const wchar_t* sub : policy_folders) RemoveDirectoryW((folder + sub).c_str());
  RemoveMadeFiles(install, folder, purge);
  // Per machine the service wrote into the user's data folder: the installing user's goes too.
  const std::wstring data = values.size() > 2 ? WithBackslash(values[2]) : L"";
  if (data.size() > 1 && IsFolder(data)) {
    RemoveMadeFiles(install, data, purge);
    RemoveDirectoryW(data.c_str());
  }
  Log(install, L"Removing " + std::wstring(kProduct) + L" from " + folder +
                   L"; files it did not install stay, and so does the folder then");
  return ERROR_SUCCESS;
}

// After the installation is complete: starts the new service under its guardian, as the next
// session's autostart does, and waits until the service answers. The product is installed by now
// (on Windows the installation is committed; Wine would roll back what it can of a failed one while
// the started service runs on): whatever keeps the service from answering is a warning with its
// reason in the logs, never a failed installation. An installation for all users made by the system
// (software distribution, a computer's Group Policy) starts nothing: the autostart value starts the
// guardian in each user's session.
MSI_ACTION LaunchService(MSIHANDLE install) {
  std::wstring folder = WithBackslash(Property(install, L"VantrelFolder"));
  if (ForAllUsers(install) && Property(install, L"UserSID") == L"S-1-5-18") {
    Log(install, L"Installed for all users by the system: the service starts in each user's desktop session "
                 L"at the next logon");
    return ERROR_SUCCESS;
  }
  SetupLock lock(install);
  if (!lock.held()) {
    Warn(install, std::wstring(kProduct) + L" is installed, but not started: another setup or uninstaller has not "
                                           L"finished within two minutes. It starts at the next logon.");
    return ERROR_SUCCESS;
  }
  // The old service has ended: a port still held is another program's.
  bool taken = msi_actions::PortTaken();
  Log(install, L"Starting the service through its guardian");
  std::wstring reason = msi_actions::LaunchService(folder + L"VantrelGuardian.exe");
  // The guardian starts the service a moment later; its file is in use from then on.
  if (reason.empty()) reason = msi_actions::WaitForStart(folder);
  if (reason.empty() && taken) {
    reason = L"port " + std::to_wstring(msi_actions::kServicePort) +
             L" is held by another program (netstat -ano | findstr :" + std::to_wstring(msi_actions::kServicePort) +
             L" names its process): the service cannot listen on it until that program lets it go (it tries "
             L"again every 2 seconds)";
  }
  if (reason.empty()) reason = msi_actions::WaitForAnswer(folder);
  if (!reason.empty()) {
    Warn(install, std::wstring(kProduct) + L" is installed, but " + reason);
    return ERROR_SUCCESS;
  }
  Log(install, L"The service runs and answers on port " + std::to_wstring(msi_actions::kServicePort));
  return ERROR_SUCCESS;
}
