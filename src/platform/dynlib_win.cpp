#include <windows.h>

#include "platform/dynlib.h"
#include "platform/win_text.h"

namespace vantrel::platform {

std::string LibraryFileName(std::string_view base_name) { return std::string(base_name) + ".dll"; }

LibraryHandle LoadLibraryAt(const std::string& path) {
  return reinterpret_cast<LibraryHandle>(LoadLibraryW(WidePath(path).c_str()));
}

std::string PathForLibrary(const std::string& path) {
  const std::wstring wide = WidePath(path);
  BOOL lost = FALSE;
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                      &lost);
  if (!lost) return Narrow(wide, CP_ACP);
  // A folder the code page cannot name: its short name is plain ASCII. The file itself may not be
  // there yet (a library writes it), so only the folder is shortened.
  const auto cut = wide.find_last_of(L"\\/");
  if (cut != std::wstring::npos) {
    const std::wstring folder = wide.substr(0, cut);
    std::wstring short_folder(32768, L'\0');
    const DWORD length = GetShortPathNameW(folder.c_str(), short_folder.data(), static_cast<DWORD>(short_folder.size()));
    if (length > 0 && length < short_folder.size()) {
      short_folder.resize(length);
      return Narrow(short_folder + wide.substr(cut), CP_ACP);
    }
  }
  return Narrow(wide, CP_ACP);
}

void* FindExport(LibraryHandle library, const char* name) {
  if (!library) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void* FindExportByOrdinal(LibraryHandle library, int ordinal, const char*) {
  if (!library) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), MAKEINTRESOURCEA(ordinal)));
}

void ReleaseLibrary(LibraryHandle library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace vantrel::platform
