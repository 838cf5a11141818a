/*
 * Lists the desktop's monitors through a Win32 callback that appends to the caller's vector.
 */
#include <windows.h>

#include "desktop/monitors.h"

namespace vantrel::desktop {
namespace {

BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  MONITORINFO info{};
  // GetMonitorInfoW fails unless cbSize holds the structure's size.
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) {
    const RECT& r = info.rcMonitor;
    reinterpret_cast<std::vector<Monitor>*>(data)->push_back(
        {{r.left, r.top, r.right - r.left, r.bottom - r.top}, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
  }
  // TRUE keeps the enumeration going, even past a monitor whose details could not be read.
  return TRUE;
}

}  // namespace

std::vector<Monitor> EnumerateMonitors() {
  std::vector<Monitor> monitors;
  EnumDisplayMonitors(nullptr, nullptr, CollectMonitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

}  // namespace vantrel::desktop
