#pragma once
// The X libraries the monitor scan uses, loaded at run time: a system without them (a server, a
// counter without a desktop) still runs the service, without monitors.
#include <vector>

#include "desktop/monitors.h"

namespace vantrel::desktop {

class XDisplayLibraries {
 public:
  // Loads both files (they stay loaded) and reports once what is missing: without the first no
  // monitors can be found; without the second (or a version without monitor lists) the whole X
  // screen counts as one monitor.
  XDisplayLibraries(const char* x11_file, const char* randr_file);

  bool HasX11() const { return open_display_ != nullptr; }
  bool HasRandr() const { return get_monitors_ != nullptr; }

  // The monitors of the display DISPLAY names, primary first; empty without X11 or a display.
  std::vector<Monitor> Monitors() const;

 private:
  void* open_display_ = nullptr;
  void* close_display_ = nullptr;
  void* query_extension_ = nullptr;
  void* get_monitors_ = nullptr;
  void* free_monitors_ = nullptr;
};

}  // namespace vantrel::desktop
