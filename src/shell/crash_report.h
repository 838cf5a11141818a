#pragma once
// The crash report of the service: set up at start-up, right after the log's start line.

namespace vantrel {

// Logs how the previous run ended when it ended by a crash (the marker the crash left in the log
// folder, which is then removed), and installs the report for this run: a crash line in the day's
// log, the marker and, on Windows, a minidump beside the log.
void StartCrashReport();

}  // namespace vantrel
