#include <cstdlib>

#include "desktop/monitors.h"
#include "desktop/x_display_posix.h"

namespace vantrel::desktop {

std::vector<Monitor> EnumerateMonitors() {
  const char* display_name = std::getenv("DISPLAY");
  if (!display_name || !*display_name) return {};
  // Loaded the first time a display is named, and said in the log then if missing.
  static const XDisplayLibraries libraries("libX11.so.6", "libXrandr.so.2");
  return libraries.Monitors();
}

}  // namespace vantrel::desktop
