#pragma once
// Run-time loading of the device makers' libraries.
#include <string>
#include <string_view>

namespace vantrel::platform {

using LibraryHandle = void*;

// "PiboSignF" -> "PiboSignF.dll" on Windows, "libPiboSignF.so" elsewhere.
std::string LibraryFileName(std::string_view base_name);

// Loads with the system's reference-counted loader; null when it cannot be loaded.
LibraryHandle LoadLibraryAt(const std::string& ansi_path);
void* FindExport(LibraryHandle library, const char* name);
// Libraries that export by ordinal only on Windows are bound there by ordinal; elsewhere by name.
void* FindExportByOrdinal(LibraryHandle library, int ordinal, const char* name);
void ReleaseLibrary(LibraryHandle library);

}  // namespace vantrel::platform
