#pragma once
// The last word of a process that faults (an access violation in a device library, SIGSEGV, ...):
// one line in the day's log naming the fault, the module and offset of the faulting instruction and
// the command in progress, and a small marker file the next start reads. Written from the fault
// handler with nothing that can fail there: preformatted fixed buffers, no allocation, no lock,
// plain write / WriteFile calls on files that are already open or opened by the system call alone.
#include <string>

#include "platform/files.h"

namespace vantrel::crash {

struct CrashReportFiles {
  std::string marker;       // the marker file written at a crash
  std::string dump_prefix;  // Windows: path and name start of the minidump ("....dmp" is appended)
};

// Installs the handlers (on Linux for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, on an alternate
// stack, with the other fault signals blocked while one is reported; on Windows the
// unhandled-exception filter and the thread that writes its report). The first fault is reported;
// one on another thread meanwhile waits for it. The process still ends as it would have: the
// report only adds the log line, the marker and, on Windows, the minidump.
void InstallCrashReport(const CrashReportFiles& files);

// The day's log file the crash line goes to (kNoFile while none is open). The log calls it
// whenever it opens or closes its file.
void PublishLogFile(platform::FileHandle file);

// Names the command the calling thread runs, for as long as the object lives. The name must be a
// text that outlives it (a literal). Lock-free; without a free place the command goes unnamed.
class CommandInProgress {
 public:
  explicit CommandInProgress(const char* name);
  ~CommandInProgress();
  CommandInProgress(const CommandInProgress&) = delete;
  CommandInProgress& operator=(const CommandInProgress&) = delete;

 private:
  int place_;  // -1 without one
};

// Linux: gives the calling thread an alternate signal stack for the crash report (a thread's
// stack that has overflowed has no room for it), for as long as the object lives. Nothing elsewhere.
class CrashStack {
 public:
  CrashStack();
  ~CrashStack();
  CrashStack(const CrashStack&) = delete;
  CrashStack& operator=(const CrashStack&) = delete;

 private:
  void* memory_ = nullptr;
};

// Marks the calling thread as running one of the service's window procedures, for as long as the
// object lives. On 64-bit Windows (and under Wine) the system swallows a fault inside a window
// procedure called back from the window manager, and the process would run on with the state of
// whatever faulted; a fault there in the service's own code or a library beside it is reported and
// ends the process like any unhandled one. Nothing elsewhere.
class WindowProcedureScope {
 public:
  WindowProcedureScope();
  ~WindowProcedureScope();
  WindowProcedureScope(const WindowProcedureScope&) = delete;
  WindowProcedureScope& operator=(const WindowProcedureScope&) = delete;
};

namespace crash_detail {

// A line built in a fixed buffer, cut at its end.
class FixedLine {
 public:
  void Add(const char* text);
  void Add(const char* text, unsigned long length);
  void AddDecimal(unsigned long value, int min_digits = 1);
  void AddHex(unsigned long long value);
  const char* data() const { return buffer_; }
  unsigned long size() const { return size_; }

 private:
  char buffer_[1024];
  unsigned long size_ = 0;
};

using ThreadKey = unsigned long long;
// The command of the thread `self` or, when it runs none, the first one in progress on another
// thread; nullptr when none runs. `own` tells which.
const char* CommandOf(ThreadKey self, bool& own);
ThreadKey CurrentThreadKey();

// " during NAME", " during NAME (on another thread)" or " with no command running".
void AddCommand(FixedLine& line, ThreadKey self);
// The log line's prefix: "crash: HH:MM:SS:mmm ".
void AddLogPrefix(FixedLine& line, int hour, int minute, int second, int millisecond);

// The log line's text and line end: "SIGSEGV in libPiboSignF.so+0x1a2b (address 0x0) during ...".
void AddLogText(FixedLine& line, const FixedLine& where, const FixedLine& what, const FixedLine& details);
// The marker's text, what follows "a crash in " at the next start:
// "libPiboSignF.so+0x1a2b: SIGSEGV (address 0x0) during ...".
void AddMarkerText(FixedLine& line, const FixedLine& where, const FixedLine& what, const FixedLine& details);

}  // namespace crash_detail

}  // namespace vantrel::crash
