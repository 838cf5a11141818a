#pragma once
// The product's version, set once in the top CMakeLists.txt, and the log lines that mark where a
// run of the service begins and ends, so that an upgrade can be read from the log.
#include <string>

namespace vantrel {

// "1.0.0"
std::string Version();

// "start: <time> Vantrel 1.0.0 (windows x86)": the first line a starting service writes.
void LogStart();

// "exit: <time> Vantrel 1.0.0 (windows x86)": written when the service ends through "Exit"
// (the tray menu, the window message the tray posts, or SIGTERM and SIGINT on Linux); the day's
// file is closed after it.
void LogExit();

}  // namespace vantrel
