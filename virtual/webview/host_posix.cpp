/*
 * Finds the library's own folder and appends log lines; the window functions do nothing, and the
 * null from CreateAddressWindow makes the caller use its own record as the window.
 */
#include <dlfcn.h>

#include <cstdio>

#include "host.h"

namespace webview_virtual {

std::string LibraryFolder() {
  Dl_info info{};
  // Looks up the module that holds this very function, so the answer is the library, not the
  // program.
  if (!dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) || !info.dli_fname) return "./";
  std::string path = info.dli_fname;
  const auto cut = path.find_last_of('/');
  // Keeps the slash: "/opt/a/view.so" gives "/opt/a/".
  return cut == std::string::npos ? "./" : path.substr(0, cut + 1);
}

void AppendLine(const std::string& path, const std::string& line) {
  if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
  }
}

// Linux: a recorder only; the service's stand-in window has nothing to draw on.
void* CreateAddressWindow(void*, int, int, int, int) { return nullptr; }
void ShowAddress(void*, const std::string&) {}
void ShowAddressWindow(void*, bool) {}
void DestroyAddressWindow(void*) {}

std::string DescribeParent(void* parent) { return parent ? "window" : "none"; }

}  // namespace webview_virtual
