/*
 * Loads libraries through the dl functions; a null handle gives null from a lookup and is ignored
 * on release.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

namespace vantrel::platform {

std::string LibraryFileName(std::string_view base_name) {
  return "lib" + std::string(base_name) + ".so";
}

// RTLD_NOW makes unresolved symbols fail the load here, not a later call.
LibraryHandle LoadLibraryAt(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

std::string PathForLibrary(const std::string& path) { return path; }

void* FindExport(LibraryHandle library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void* FindExportByOrdinal(LibraryHandle library, int, const char* name) { return FindExport(library, name); }

void ReleaseLibrary(LibraryHandle library) {
  if (library) dlclose(library);
}

}  // namespace vantrel::platform
