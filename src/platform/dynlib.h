#pragma once
// Run-time loading of the device makers' libraries.
#include <string>
#include <string_view>

namespace vantrel::platform {

using LibraryHandle = void*;

// "PiboSignF" -> "PiboSignF.dll" on Windows, "libPiboSignF.so" elsewhere.
std::string LibraryFileName(std::string_view base_name);

// Loads with the system's reference-counted loader; null when it cannot be loaded.
LibraryHandle LoadLibraryAt(const std::string& path);
// A path of ours (UTF-8) as a device library's `const char*` takes it. Windows: in the ANSI code
// page, and where that cannot name the folder, with the folder's short (8.3) name, so that the
// library opens the same file. Elsewhere the path as it is.
std::string PathForLibrary(const std::string& path);
void* FindExport(LibraryHandle library, const char* name);
// Libraries that export by ordinal only on Windows are bound there by ordinal; elsewhere by name.
void* FindExportByOrdinal(LibraryHandle library, int ordinal, const char* name);
void ReleaseLibrary(LibraryHandle library);

}  // namespace vantrel::platform
