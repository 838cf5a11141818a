#include <windows.h>

#include "platform/dynlib.h"

namespace vantrel::platform {

std::string LibraryFileName(std::string_view base_name) { return std::string(base_name) + ".dll"; }

LibraryHandle LoadLibraryAt(const std::string& ansi_path) {
  return reinterpret_cast<LibraryHandle>(LoadLibraryA(ansi_path.c_str()));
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
