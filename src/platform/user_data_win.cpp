#include "platform/user_data.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/win_text.h"

namespace vantrel::platform {
namespace {

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::wstring result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) result = path;
  CoTaskMemFree(path);
  return result;
}

std::wstring Lower(std::wstring text) {
  if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// Whether `folder` is `parent` or lies inside it, without regard to case.
bool Inside(const std::wstring& folder, const std::wstring& parent) {
  if (parent.empty()) return false;
  const std::wstring a = Lower(folder), b = Lower(parent);
  if (a.compare(0, b.size(), b) != 0) return false;
  return a.size() == b.size() || a[b.size()] == L'\\' || a[b.size()] == L'/';
}

// Whether a new file can be made in the folder: the one sure answer across ACLs, virtualisation
// and read-only shares. The probe is deleted when its handle closes.
bool TakesNewFile(const std::wstring& folder) {
  const std::wstring probe = folder + L"\\.vantrel-write-check-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace

bool FolderIsUsers(const std::string& folder) {
  const std::wstring wide = WidePath(folder);
  for (const KNOWNFOLDERID* id : {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_ProgramFilesX64}) {
    if (Inside(wide, KnownFolder(*id))) return false;
  }
  return TakesNewFile(wide);
}

std::string UserDataFolder() {
  const std::wstring local = KnownFolder(FOLDERID_LocalAppData);
  return local.empty() ? std::string() : Narrow(local + L"\\Vantrel", CP_UTF8);
}

bool MakeFolders(const std::string& folder) {
  const std::wstring wide = WidePath(folder);
  if (wide.empty()) return false;
  // Each parent in turn; those that exist (the drive, the profile) just fail with "already exists".
  for (std::size_t cut = wide.find_first_of(L"\\/", 3);; cut = wide.find_first_of(L"\\/", cut + 1)) {
    CreateDirectoryW(wide.substr(0, cut).c_str(), nullptr);
    if (cut == std::wstring::npos) break;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace vantrel::platform
