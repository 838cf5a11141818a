// The crash report on Windows: the unhandled-exception filter, which runs on the faulting thread
// once no handler of the program took the exception. The faulting thread may have next to no stack
// left (a stack overflow) or a broken one, so the filter only wakes the reporting thread started at
// start-up and waits for it: that thread writes the log line, the marker and a small minidump
// (MiniDumpNormal) for the library maker's support, through dbghelp.dll loaded at start-up. The
// first fault is reported; a thread that faults meanwhile waits, and the first one's end ends the
// process. The filter returns EXCEPTION_CONTINUE_SEARCH, so the process ends as it would have.
#include <windows.h>
#include <dbghelp.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "crash/crash.h"
#include "platform/win_text.h"

namespace vantrel::crash {
namespace {

using crash_detail::FixedLine;
using WriteDumpFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                        PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

std::atomic<platform::FileHandle> g_log_file{platform::kNoFile};
std::atomic<DWORD> g_reporter{0};  // the faulting thread whose fault is reported, 0 before one
// The fault handed to the reporting thread, and the two events between them.
EXCEPTION_POINTERS* g_fault_pointers = nullptr;
DWORD g_fault_thread = 0;
HANDLE g_report_asked = nullptr;  // auto-reset: the filter wakes the reporting thread
HANDLE g_report_done = nullptr;   // manual-reset: the report is written
// Under Wine writing the minidump takes 10 to 20 s; a reporter that hangs (a lock held by the
// faulting thread) must not keep a crashed process from ending.
constexpr DWORD kReportWaitMs = 60000;
// Wide, made at start-up: the handler converts nothing, and no folder name is lost to the code page.
constexpr std::size_t kPathRoom = MAX_PATH * 4;
wchar_t g_marker_path[kPathRoom];
wchar_t g_dump_prefix[kPathRoom];
WriteDumpFunction g_write_dump = nullptr;
wchar_t g_own_folder[kPathRoom];  // the executable's folder with its final separator
// Room for the handler's paths outside the stack, which may be the thing that overflowed. The report
// runs once (g_reporting); the look at a window procedure's fault only on the window thread.
wchar_t g_report_module[kPathRoom];
wchar_t g_dump_name[kPathRoom + 32];
wchar_t g_fault_module[kPathRoom];
std::atomic<DWORD> g_window_thread{0};
std::atomic<int> g_window_depth{0};

const char* ExceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return " (access violation)";
    case EXCEPTION_STACK_OVERFLOW: return " (stack overflow)";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return " (illegal instruction)";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return " (integer division by zero)";
    case EXCEPTION_IN_PAGE_ERROR: return " (in-page error)";
    case EXCEPTION_PRIV_INSTRUCTION: return " (privileged instruction)";
    default: return "";
  }
}

// "PiboSignF.dll+0x1a2b": the module that holds the address (the allocation base of its memory
// is the module's handle) and the address's offset from the module's start.
void AddModule(FixedLine& line, const void* address) {
  MEMORY_BASIC_INFORMATION memory{};
  wchar_t* path = g_report_module;
  if (VirtualQuery(address, &memory, sizeof memory) == sizeof memory && memory.AllocationBase &&
      GetModuleFileNameW(static_cast<HMODULE>(memory.AllocationBase), path, kPathRoom) > 0) {
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p) {
      if (*p == L'\\' || *p == L'/') name = p + 1;
    }
    // The module's name in the log's code page, into a fixed buffer: nothing is allocated here.
    char ansi_name[MAX_PATH] = {};
    WideCharToMultiByte(CP_ACP, 0, name, -1, ansi_name, sizeof ansi_name - 1, nullptr, nullptr);
    line.Add(ansi_name);
    line.Add("+");
    line.AddHex(reinterpret_cast<ULONG_PTR>(address) - reinterpret_cast<ULONG_PTR>(memory.AllocationBase));
    return;
  }
  line.Add("?+");
  line.AddHex(reinterpret_cast<ULONG_PTR>(address));
}

void WriteAll(HANDLE file, const FixedLine& line) {
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void WriteDump(EXCEPTION_POINTERS* pointers, DWORD thread, const SYSTEMTIME& now, FixedLine& note) {
  if (!g_write_dump || !g_dump_prefix[0]) return;
  // The file's own part: "2026_12_18_101500.dmp", ASCII, after the wide prefix.
  FixedLine path;
  path.AddDecimal(now.wYear, 4);
  path.Add("_");
  path.AddDecimal(now.wMonth, 2);
  path.Add("_");
  path.AddDecimal(now.wDay, 2);
  path.Add("_");
  path.AddDecimal(now.wHour, 2);
  path.AddDecimal(now.wMinute, 2);
  path.AddDecimal(now.wSecond, 2);
  path.Add(".dmp");
  wchar_t* name = g_dump_name;
  std::size_t length = wcslen(g_dump_prefix);
  std::wmemcpy(name, g_dump_prefix, length);
  for (std::size_t i = 0; i < path.size() && length < kPathRoom + 31; ++i) {
    name[length++] = static_cast<wchar_t>(static_cast<unsigned char>(path.data()[i]));
  }
  name[length] = L'\0';
  HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  MINIDUMP_EXCEPTION_INFORMATION exception{thread, pointers, FALSE};
  const BOOL written = g_write_dump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &exception,
                                    nullptr, nullptr);
  CloseHandle(file);
  if (!written) {
    DeleteFileW(name);
    return;
  }
  // The file's name is ours, ASCII: "Vantrel_crash_" and the time.
  const wchar_t* base = name;
  for (const wchar_t* p = name; *p; ++p) {
    if (*p == L'\\' || *p == L'/') base = p + 1;
  }
  note.Add("minidump: ");
  for (const wchar_t* p = base; *p; ++p) {
    const char c = static_cast<char>(*p < 0x80 ? *p : '?');
    note.Add(&c, 1);
  }
}

// The log line, the marker and the minidump of the fault of thread `thread`.
void WriteReport(EXCEPTION_POINTERS* pointers, DWORD thread) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  // Where: "PiboSignF.dll+0x1a2b"; what: "exception 0xc0000005 (access violation)"; then
  // " (address 0x0) during PiboStartSign".
  FixedLine where, what, details;
  AddModule(where, record->ExceptionAddress);
  what.Add("exception ");
  what.AddHex(record->ExceptionCode);
  what.Add(ExceptionName(record->ExceptionCode));
  if (record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2) {
    details.Add(" (address ");
    details.AddHex(record->ExceptionInformation[1]);
    details.Add(")");
  }
  crash_detail::AddCommand(details, thread);

  SYSTEMTIME now{};
  GetLocalTime(&now);
  const auto log = reinterpret_cast<HANDLE>(g_log_file.load());
  const bool has_log = log != reinterpret_cast<HANDLE>(platform::kNoFile);
  if (has_log) {
    FixedLine line;
    crash_detail::AddLogPrefix(line, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    crash_detail::AddLogText(line, where, what, details);
    WriteAll(log, line);
  }
  if (g_marker_path[0]) {
    HANDLE marker = CreateFileW(g_marker_path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) {
      FixedLine text;
      crash_detail::AddMarkerText(text, where, what, details);
      WriteAll(marker, text);
      CloseHandle(marker);
    }
  }
  FixedLine dump_note;
  WriteDump(pointers, thread, now, dump_note);
  if (has_log && dump_note.size() > 0) {
    FixedLine line;
    crash_detail::AddLogPrefix(line, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    line.Add(dump_note.data(), dump_note.size());
    line.Add("\r\n");
    WriteAll(log, line);
  }
}

DWORD WINAPI RunReporter(void*) {
  WaitForSingleObject(g_report_asked, INFINITE);
  WriteReport(g_fault_pointers, g_fault_thread);
  SetEvent(g_report_done);
  return 0;
}

// Starts the reporting thread; false, with nothing started, when it cannot be had.
bool StartReporter() {
  g_report_asked = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_report_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_report_asked && g_report_done) {
    // The thread never calls into the C runtime, so the system's own call is the right one here.
    if (HANDLE thread = CreateThread(nullptr, 256 * 1024, &RunReporter, nullptr, 0, nullptr)) {
      CloseHandle(thread);
      return true;
    }
  }
  if (g_report_asked) CloseHandle(g_report_asked);
  if (g_report_done) CloseHandle(g_report_done);
  g_report_asked = g_report_done = nullptr;
  return false;
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) {
  const DWORD self = GetCurrentThreadId();
  DWORD reporter = 0;
  if (!g_reporter.compare_exchange_strong(reporter, self)) {
    // A second fault of the thread already reported ends it; any other thread waits for the first
    // report, whose end ends the process.
    if (reporter == self) return EXCEPTION_CONTINUE_SEARCH;
    Sleep(INFINITE);
  }
  if (g_report_asked) {
    g_fault_pointers = pointers;
    g_fault_thread = self;
    SetEvent(g_report_asked);
    WaitForSingleObject(g_report_done, kReportWaitMs);
  } else {
    WriteReport(pointers, self);  // without a reporting thread, on this one as well as it goes
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

bool IsFatalCode(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_PRIV_INSTRUCTION:
      return true;
    default:
      return false;
  }
}

// Whether the address lies in the executable or a library of its folder (a device library), not
// in the system's code, whose own handlers may take a fault on purpose.
bool InOwnFolder(const void* address) {
  MEMORY_BASIC_INFORMATION memory{};
  wchar_t* path = g_fault_module;
  if (VirtualQuery(address, &memory, sizeof memory) != sizeof memory || !memory.AllocationBase ||
      GetModuleFileNameW(static_cast<HMODULE>(memory.AllocationBase), path, kPathRoom) == 0) {
    return false;
  }
  std::size_t folder = 0;
  for (std::size_t i = 0; path[i]; ++i) {
    if (path[i] == L'\\' || path[i] == L'/') folder = i + 1;
  }
  return folder > 0 && wcslen(g_own_folder) == folder && _wcsnicmp(path, g_own_folder, folder) == 0;
}

// Runs first for every exception. It acts only on a fault inside one of the service's window
// procedures, which the system would swallow: reported as unhandled, and the process ends with
// the exception code as its exit code, as an unhandled fault ends it.
LONG WINAPI OnFirstChanceException(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (g_window_depth.load() <= 0 || g_window_thread.load() != GetCurrentThreadId() ||
      !IsFatalCode(record->ExceptionCode) || !InOwnFolder(record->ExceptionAddress)) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  OnUnhandledException(pointers);
  TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
  return EXCEPTION_CONTINUE_SEARCH;
}

// A path of ours (UTF-8) into a fixed wide buffer; one too long for it stays empty.
void CopyPath(wchar_t* target, std::size_t capacity, const std::string& path) {
  const std::wstring wide = platform::WidePath(path);
  const std::size_t length = wide.size() < capacity - 1 ? wide.size() : 0;
  std::wmemcpy(target, wide.data(), length);
  target[length] = L'\0';
}

}  // namespace

namespace crash_detail {
ThreadKey CurrentThreadKey() { return GetCurrentThreadId(); }
}  // namespace crash_detail

void PublishLogFile(platform::FileHandle file) { g_log_file.store(file); }

void InstallCrashReport(const CrashReportFiles& files) {
  CopyPath(g_marker_path, std::size(g_marker_path), files.marker);
  CopyPath(g_dump_prefix, std::size(g_dump_prefix), files.dump_prefix);
  // Loaded now: at the crash the loader may be the thing that is broken.
  if (HMODULE dbghelp = LoadLibraryW(L"dbghelp.dll")) {
    g_write_dump = reinterpret_cast<WriteDumpFunction>(
        reinterpret_cast<void*>(GetProcAddress(dbghelp, "MiniDumpWriteDump")));
  }
  wchar_t own[kPathRoom] = {};
  if (GetModuleFileNameW(nullptr, own, kPathRoom) > 0) {
    std::size_t folder = 0;
    for (std::size_t i = 0; own[i]; ++i) {
      if (own[i] == L'\\' || own[i] == L'/') folder = i + 1;
    }
    std::wmemcpy(g_own_folder, own, folder);
    g_own_folder[folder] = L'\0';
  }
  StartReporter();
  SetUnhandledExceptionFilter(&OnUnhandledException);
  AddVectoredExceptionHandler(1, &OnFirstChanceException);
}

WindowProcedureScope::WindowProcedureScope() {
  g_window_thread.store(GetCurrentThreadId());
  ++g_window_depth;
}

WindowProcedureScope::~WindowProcedureScope() { --g_window_depth; }

// The system reports a stack overflow with the room it keeps for it; nothing to prepare per thread.
CrashStack::CrashStack() = default;

CrashStack::~CrashStack() = default;

}  // namespace vantrel::crash
