/*
 * Starts a child process joined to this one by two anonymous pipes and, inside the child, rebuilds
 * the channel from handle values on the command line. StartChildWithChannel makes the pipes, marks
 * the child's ends inheritable, builds the quoted command line and returns a WindowsChild owning
 * the process handle and the service's ends. The child gives the value after "--channel" to
 * InheritedChannel, which wraps the same handles in a PipeChannel. Ownership through Handle
 * matters throughout: a reader learns that the other side is gone only once every copy of the
 * write end is closed.
 */
#include "platform/child_channel.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/system_error.h"
#include "platform/win_text.h"

namespace vantrel::platform {
namespace {

// An owned handle, closed once.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Reset(); }
  Handle(Handle&& other) noexcept : handle_(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept {
    // Without this check a self-move would close the handle and then keep nothing.
    if (this != &other) {
      Reset();
      handle_ = other.Release();
    }
    return *this;
  }
  HANDLE get() const { return handle_; }
  // Gives up ownership without closing; the caller must see that the handle is closed.
  HANDLE Release() {
    HANDLE h = handle_;
    handle_ = nullptr;
    return h;
  }
  void Reset() {
    // Null and INVALID_HANDLE_VALUE both count as no handle, since Win32 functions use either one
    // to report failure.
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// An anonymous pipe carries bytes one way, so read_ and write_ belong to two different pipes.
class PipeChannel : public Channel {
 public:
  PipeChannel(Handle read, Handle write) : read_(std::move(read)), write_(std::move(write)) {}

  bool Send(const void* data, std::size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      DWORD written = 0;
      // WriteFile counts in a DWORD, which can be narrower than size_t, so data goes in pieces of
      // at most 65536 bytes: 150000 bytes are offered as 65536, 65536 and 18928 when each write is
      // complete.
      const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
      if (!WriteFile(write_.get(), p, chunk, &written, nullptr) || written == 0) return false;
      p += written;
      size -= written;
    }
    return true;
  }

  ChannelRead Receive(void* data, std::size_t size) override {
    char* p = static_cast<char*>(data);
    while (size > 0) {
      DWORD got = 0;
      const DWORD chunk = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
      // A pipe read may return fewer bytes than asked for, hence the loop. If the other end closes
      // midway the result is Closed, with the buffer partly filled.
      if (!ReadFile(read_.get(), p, chunk, &got, nullptr) || got == 0) return ChannelRead::Closed;
      p += got;
      size -= got;
    }
    return ChannelRead::Complete;
  }

 private:
  Handle read_;
  Handle write_;
};

std::string DescribeExitCode(DWORD code) {
  char text[48];
  // Codes from 0xC0000000 up are NTSTATUS errors, the way an unhandled exception ends a process:
  // 0xC0000005 gives "exception 0xC0000005", while 1 gives "exit code 1".
  if (code >= 0xC0000000u) {
    std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
  } else {
    std::snprintf(text, sizeof text, "exit code %lu", static_cast<unsigned long>(code));
  }
  return text;
}

class WindowsChild : public ChildProcess {
 public:
  WindowsChild(Handle process, DWORD id, Handle read, Handle write)
      : process_(std::move(process)), id_(id), channel_(std::move(read), std::move(write)) {}
  ~WindowsChild() override {
    if (!end_.ended) {
      Kill();
      WaitEnd(2000);
    }
  }

  Channel& channel() override { return channel_; }
  unsigned long Id() const override { return id_; }
  void Kill() override {
    // Only WaitEnd sets end_, so the process may already be gone here; TerminateProcess then just
    // fails. A child killed this way is reported as "exit code 1".
    if (!end_.ended) TerminateProcess(process_.get(), 1);
  }
  ChildEnd WaitEnd(int timeout_ms) override {
    if (end_.ended) return end_;
    // On a timeout end_ stays unset and the caller gets ended == false, so it can wait again; a
    // timeout of 0 only polls.
    if (WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) return end_;
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    end_ = {true, DescribeExitCode(code)};
    return end_;
  }

 private:
  Handle process_;
  DWORD id_;
  PipeChannel channel_;
  ChildEnd end_;
};

// One argument as the C runtime's parser reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line += L' ';
  // An empty argument must be written as a pair of quotes, or it would vanish from the child's
  // argument list.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  // Backslashes are held back until the next character is known, because they are special only in
  // front of a quote.
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Two backslashes and a quote become five backslashes and a quote: each one doubled, plus one
    // to escape the quote. Before other characters the run is copied unchanged.
    if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
    else line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  // The closing quote follows, so a trailing run is doubled; otherwise a folder ending in a
  // backslash would escape that quote and swallow the next argument.
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// Every host goes into one job that ends with the service: a host hung in a call does not outlive
// the process that started it, however that process ends.
HANDLE HostsJob() {
  // Created once, on first use, and kept open on purpose: the system closes the handle when the
  // service ends, and that close kills the hosts in the job.
  static HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    if (made) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return made;
  }();
  return job;
}

}  // namespace

std::unique_ptr<ChildProcess> StartChildWithChannel(const std::string& program, const std::vector<std::string>& arguments,
                                                    const std::string& working_directory, std::string& error) {
  // Made uninheritable; only the child's two ends are handed to the child, and to it alone.
  HANDLE to_child_read = nullptr, to_child_write = nullptr, from_child_read = nullptr, from_child_write = nullptr;
  if (!CreatePipe(&to_child_read, &to_child_write, nullptr, 0)) {
    error = SystemErrorText(static_cast<int>(GetLastError()));
    return nullptr;
  }
  // Owned at once, so every early return below closes the ends made so far.
  Handle child_read(to_child_read), service_write(to_child_write);
  if (!CreatePipe(&from_child_read, &from_child_write, nullptr, 0)) {
    error = SystemErrorText(static_cast<int>(GetLastError()));
    return nullptr;
  }
  Handle service_read(from_child_read), child_write(from_child_write);
  // The service's own ends stay uninheritable: a child holding a copy of service_write would keep
  // its own input pipe open and never see the service go.
  SetHandleInformation(child_read.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  SetHandleInformation(child_write.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  std::wstring line;
  AppendQuoted(line, WidePath(program));
  for (const std::string& argument : arguments) AppendQuoted(line, Widen(argument, CP_UTF8));
  AppendQuoted(line, L"--channel");
  // Read end first, then write end, as InheritedChannel expects, for example "412,420". An
  // inherited handle has the same value in the child, so the number is valid there.
  AppendQuoted(line, std::to_wstring(reinterpret_cast<std::uintptr_t>(child_read.get())) + L"," +
                         std::to_wstring(reinterpret_cast<std::uintptr_t>(child_write.get())));

  // The attribute list stores a pointer to this array, so it must live until the list is deleted.
  HANDLE inherited[2] = {child_read.get(), child_write.get()};
  SIZE_T attribute_size = 0;
  // This first call is expected to fail; it only reports how much memory the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attribute_size);
  std::string attribute_memory(attribute_size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_memory.data());
  const bool listed = InitializeProcThreadAttributeList(attributes, 1, 0, &attribute_size) &&
                      UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  if (listed) startup.lpAttributeList = attributes;
  PROCESS_INFORMATION info{};
  const std::wstring folder = WidePath(working_directory);
  // With no application name given, the program is taken from the first item of the line, and
  // CreateProcessW may write into that buffer, so it must be mutable. Inheritance must be TRUE for
  // the handle list to work.
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr,
                                      folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &info);
  // Saved before the clean-up below, which could overwrite the last error.
  const DWORD start_error = GetLastError();
  if (listed) DeleteProcThreadAttributeList(attributes);
  if (!started) {
    error = SystemErrorText(static_cast<int>(start_error));
    return nullptr;
  }
  // Closing the thread handle does not stop the thread; only the process handle is needed later.
  CloseHandle(info.hThread);
  if (HANDLE job = HostsJob()) AssignProcessToJobObject(job, info.hProcess);
  // The child holds its ends now; the service's copies go, so the child's end is seen at once.
  child_read.Reset();
  child_write.Reset();
  return std::make_unique<WindowsChild>(Handle(info.hProcess), info.dwProcessId, std::move(service_read),
                                        std::move(service_write));
}

std::unique_ptr<Channel> InheritedChannel(const std::string& value) {
  const std::size_t comma = value.find(',');
  if (comma == std::string::npos) return nullptr;
  char* end = nullptr;
  const unsigned long long read = std::strtoull(value.c_str(), &end, 10);
  // The first number must end exactly at the comma, so "41x,420" is refused; the check on the
  // second refuses trailing text.
  if (end != value.c_str() + comma) return nullptr;
  const unsigned long long write = std::strtoull(value.c_str() + comma + 1, &end, 10);
  if (*end != '\0') return nullptr;
  HANDLE read_handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(read));
  HANDLE write_handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(write));
  DWORD flags = 0;
  // Confirms that both numbers name open handles in this process before PipeChannel takes
  // ownership of them.
  if (!GetHandleInformation(read_handle, &flags) || !GetHandleInformation(write_handle, &flags)) return nullptr;
  // Not handed on to anything this process might start.
  SetHandleInformation(read_handle, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(write_handle, HANDLE_FLAG_INHERIT, 0);
  return std::make_unique<PipeChannel>(Handle(read_handle), Handle(write_handle));
}

}  // namespace vantrel::platform
