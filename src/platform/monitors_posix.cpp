/*
 * Lists the X11 display's monitors with the primary one first. XRandR supplies them when it
 * reports any; otherwise the default screen's whole area stands in as a single primary monitor.
 * Without a DISPLAY or a connection to it the list is empty.
 */
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>

#include "platform/monitors.h"

namespace vantrel::platform {

std::vector<Monitor> EnumerateMonitors() {
  std::vector<Monitor> monitors;
  const char* display_name = std::getenv("DISPLAY");
  if (!display_name || !*display_name) return monitors;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return monitors;
  Window root = DefaultRootWindow(display);
  int event_base = 0, error_base = 0, count = 0;
  XRRMonitorInfo* info = nullptr;
  if (XRRQueryExtension(display, &event_base, &error_base)) info = XRRGetMonitors(display, root, True, &count);
  if (info && count > 0) {
    // RandR lists the primary monitor wherever it stands; the system order puts it first.
    for (int i = 0; i < count; ++i) {
      Monitor m{{info[i].x, info[i].y, info[i].width, info[i].height}, info[i].primary != 0};
      if (m.primary) {
        monitors.insert(monitors.begin(), m);
      } else {
        monitors.push_back(m);
      }
    }
    // A primary monitor was inserted at the front, so checking the first entry is enough.
    if (!monitors.empty() && !monitors.front().primary) {
      // No primary set: the monitor at the origin plays that part, as on Windows.
      for (auto it = monitors.begin(); it != monitors.end(); ++it) {
        if (it->rect.x == 0 && it->rect.y == 0) {
          // Copied first because erase invalidates `it`; the break is needed for the same reason.
          // Monitors at x=1920 and x=0 end up with x=0 first.
          Monitor origin = *it;
          origin.primary = true;
          monitors.erase(it);
          monitors.insert(monitors.begin(), origin);
          break;
        }
      }
    }
  } else {
    const int screen = DefaultScreen(display);
    monitors.push_back({{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)}, true});
  }
  if (info) XRRFreeMonitors(info);
  XCloseDisplay(display);
  return monitors;
}

}  // namespace vantrel::platform
