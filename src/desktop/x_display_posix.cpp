/*
 * Finds the desktop's monitors through X libraries opened at run time. The constructor fills the
 * function pointers in stages, and whatever is still null when it returns decides what Monitors()
 * can do. Each scan opens its own display connection, asks RandR or falls back to the whole
 * screen, and closes the connection again.
 */
#include "desktop/x_display_posix.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <dlfcn.h>

#include <string>

#include "platform/report.h"

namespace vantrel::desktop {

using platform::Report;

namespace {

// dlerror() clears its message when read and may return null, so it is called once and checked
// before it becomes a string.
std::string LoadError() {
  const char* error = dlerror();
  return error ? error : "unknown error";
}

// Callers pass decltype of the Xlib declaration: the header supplies the signature, yet the
// function is not referenced, so the program needs no link to the library.
template <typename Function>
Function* As(void* address) {
  return reinterpret_cast<Function*>(address);
}

// Moves one monitor to the front and keeps the others in order: A, B, C with C primary becomes C,
// A, B. Each loop returns right after its erase and insert, which invalidate the iterator. With no
// primary and none at 0,0 the list stays unchanged.
void SortPrimaryFirst(std::vector<Monitor>& monitors) {
  for (auto it = monitors.begin(); it != monitors.end(); ++it) {
    if (it->primary) {
      Monitor primary = *it;
      monitors.erase(it);
      monitors.insert(monitors.begin(), primary);
      return;
    }
  }
  // No primary set: the monitor at the origin plays that part, as on Windows.
  for (auto it = monitors.begin(); it != monitors.end(); ++it) {
    if (it->rect.x == 0 && it->rect.y == 0) {
      Monitor origin = *it;
      origin.primary = true;
      monitors.erase(it);
      monitors.insert(monitors.begin(), origin);
      return;
    }
  }
}

}  // namespace

XDisplayLibraries::XDisplayLibraries(const char* x11_file, const char* randr_file) {
  void* x11 = dlopen(x11_file, RTLD_NOW | RTLD_LOCAL);
  if (!x11) {
    Report("display", std::string("the desktop library ") + x11_file + " cannot be loaded (" + LoadError() +
                          "): the service runs without monitors, so without the pad's screen, a tray or a built-in view");
    return;
  }
  void* open = dlsym(x11, "XOpenDisplay");
  void* close = dlsym(x11, "XCloseDisplay");
  if (!open || !close) {
    Report("display", std::string("the desktop library ") + x11_file +
                          " lacks XOpenDisplay or XCloseDisplay: the service runs without monitors");
    return;
  }
  // Stored only once both are found, so HasX11() also means that an opened display can be closed.
  open_display_ = open;
  close_display_ = close;
  void* randr = dlopen(randr_file, RTLD_NOW | RTLD_LOCAL);
  if (!randr) {
    Report("display", std::string("the desktop library ") + randr_file + " cannot be loaded (" + LoadError() +
                          "): the whole X screen counts as one monitor");
    return;
  }
  query_extension_ = dlsym(randr, "XRRQueryExtension");
  get_monitors_ = dlsym(randr, "XRRGetMonitors");
  free_monitors_ = dlsym(randr, "XRRFreeMonitors");
  if (!query_extension_ || !get_monitors_ || !free_monitors_) {
    // HasRandr() looks at this pointer alone, so clearing it turns off a partial set.
    get_monitors_ = nullptr;
    Report("display", std::string("the desktop library ") + randr_file +
                          " has no monitor lists (RandR 1.5): the whole X screen counts as one monitor");
  }
}

std::vector<Monitor> XDisplayLibraries::Monitors() const {
  std::vector<Monitor> monitors;
  if (!HasX11()) return monitors;
  Display* display = As<decltype(XOpenDisplay)>(open_display_)(nullptr);
  if (!display) return monitors;
  Window root = DefaultRootWindow(display);
  int event_base = 0, error_base = 0, count = 0;
  XRRMonitorInfo* info = nullptr;
  // The library may be present while the X server lacks the extension, so the server is asked too.
  if (HasRandr() && As<decltype(XRRQueryExtension)>(query_extension_)(display, &event_base, &error_base)) {
    info = As<decltype(XRRGetMonitors)>(get_monitors_)(display, root, True, &count);
  }
  if (info && count > 0) {
    // RandR lists the primary monitor wherever it stands; the system order puts it first.
    for (int i = 0; i < count; ++i) {
      monitors.push_back({{info[i].x, info[i].y, info[i].width, info[i].height}, info[i].primary != 0});
    }
    SortPrimaryFirst(monitors);
  } else {
    const int screen = DefaultScreen(display);
    monitors.push_back({{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)}, true});
  }
  // A non-null list with a count of zero takes the fallback above but must still be freed.
  if (info) As<decltype(XRRFreeMonitors)>(free_monitors_)(info);
  As<decltype(XCloseDisplay)>(close_display_)(display);
  return monitors;
}

}  // namespace vantrel::desktop
