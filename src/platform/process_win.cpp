/*
 * Answers a program's questions about its own process on Windows: where its module lies, whether
 * it is the first copy, and whether it is registered to start at logon. Names and paths come and
 * go as narrow strings and are converted around the wide system calls. The autorun functions share
 * one key path: registering writes it under the current user, while lookups read it under the
 * user's or the machine's root.
 */
#include <windows.h>

#include <cstdio>

#include "platform/process.h"
#include "platform/win_text.h"

namespace vantrel::platform {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

}  // namespace

bool HasModuleHandle() { return GetModuleHandleW(nullptr) != nullptr; }

std::string ModulePath() {
  // The module that holds this very code, found from one of its addresses.
  MEMORY_BASIC_INFORMATION info{};
  HMODULE module = nullptr;
  // For code in a loaded image the allocation base is the module's load address, which is what an
  // HMODULE holds. In a DLL this therefore names the DLL, not the program that loaded it.
  if (VirtualQuery(reinterpret_cast<const void*>(&ModulePath), &info, sizeof info) != 0) {
    module = static_cast<HMODULE>(info.AllocationBase);
  }
  // Room for the longest path the system gives; the result is cut to its length.
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  // A null module names the process's executable. If this fails too, the length is 0 and the
  // caller gets an empty string.
  if (length == 0) length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return Narrow(path, CP_UTF8);
}

char PathSeparator() { return '\\'; }

bool AcquireSingleInstance(const std::string& name) {
  // The handle stays open and owned for the life of the process.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, Widen(name, CP_UTF8).c_str());
  const DWORD error = GetLastError();
  (void)mutex;
  // CreateMutexW returns a valid handle even when the mutex already exists, so the error code, not
  // the handle, tells a second copy. Access denied also means the name is taken, by a mutex this
  // account may not open. Other failures count as being the first copy.
  return error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED;
}

AutorunResult RegisterAutorun(const std::string& value_name, const std::string& executable_path) {
  HKEY key = nullptr;
  // Opening does not create the key: a missing or unwritable one gives NotAvailable, and
  // WriteFailed is kept for a failed write.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) {
    return AutorunResult::NotAvailable;
  }
  const std::wstring path = WidePath(executable_path);
  // The registry wants the size in bytes with the terminator: a path of 10 characters is written
  // as (10 + 1) * 2 = 22 bytes.
  const LONG written = RegSetValueExW(key, Widen(value_name, CP_UTF8).c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(path.c_str()),
                                      static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return written == ERROR_SUCCESS ? AutorunResult::Registered : AutorunResult::WriteFailed;
}

namespace {

std::string RunValue(HKEY root, const std::string& value_name) {
  wchar_t buffer[MAX_PATH * 4] = {};
  // The buffer holds 260 * 4 = 1040 characters, 2080 bytes, of which 2078 are offered. A longer
  // value fails the call and returns empty, just as a missing one does.
  DWORD size = sizeof buffer - sizeof(wchar_t);
  DWORD type = 0;
  if (RegGetValueW(root, kRunKey, Widen(value_name, CP_UTF8).c_str(), RRF_RT_REG_SZ, &type, buffer, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  std::string path = Narrow(buffer, CP_UTF8);
  // A value written by hand may quote the path.
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  return path;
}

}  // namespace

std::string RegisteredAutorun(const std::string& value_name) { return RunValue(HKEY_CURRENT_USER, value_name); }

std::string RegisteredAutorunForAllUsers(const std::string& value_name) {
  return RunValue(HKEY_LOCAL_MACHINE, value_name);
}

LocalTime Now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  // Filled by position, so the order must match LocalTime's fields; SYSTEMTIME's day of the week
  // is left out.
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

void SleepMs(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

void DebugOutput(const std::string& text) { OutputDebugStringA(text.c_str()); }

void TerminateNow(int exit_code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  // Reached only if TerminateProcess returned without ending the process.
  ExitProcess(static_cast<UINT>(exit_code));
}

void PrintFailure(std::string_view utf8_text) {
  const std::wstring wide = Widen(utf8_text, CP_UTF8);
  DWORD written = 0;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // A process without a console or redirected output may have no handle here; the text is then
  // dropped.
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  if (!WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
    // Redirected output: the wide text's bytes as they stand.
    WriteFile(out, wide.data(), static_cast<DWORD>(wide.size() * sizeof(wchar_t)), &written, nullptr);
  }
}

}  // namespace vantrel::platform
