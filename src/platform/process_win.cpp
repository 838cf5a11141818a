#include <windows.h>

#include <cstdio>

#include "platform/process.h"
#include "platform/win_text.h"

namespace vantrel::platform {

bool HasModuleHandle() { return GetModuleHandleW(nullptr) != nullptr; }

std::string ModulePath() {
  // The module that holds this very code, found from one of its addresses.
  MEMORY_BASIC_INFORMATION info{};
  HMODULE module = nullptr;
  if (VirtualQuery(reinterpret_cast<const void*>(&ModulePath), &info, sizeof info) != 0) {
    module = static_cast<HMODULE>(info.AllocationBase);
  }
  wchar_t path[MAX_PATH + 1] = {};
  if (GetModuleFileNameW(module, path, MAX_PATH) == 0) GetModuleFileNameW(nullptr, path, MAX_PATH);
  return Narrow(path, CP_ACP);
}

char PathSeparator() { return '\\'; }

bool AcquireSingleInstance(const std::string& name) {
  // The handle stays open and owned for the life of the process.
  HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
  const DWORD error = GetLastError();
  (void)mutex;
  return error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED;
}

AutorunResult RegisterAutorun(const std::string& value_name, const std::string& executable_path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_WRITE, &key) !=
      ERROR_SUCCESS) {
    return AutorunResult::NotAvailable;
  }
  const LONG written = RegSetValueExA(key, value_name.c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(executable_path.c_str()),
                                      static_cast<DWORD>(executable_path.size() + 1));
  RegCloseKey(key);
  return written == ERROR_SUCCESS ? AutorunResult::Registered : AutorunResult::WriteFailed;
}

std::string RegisteredAutorun(const std::string& value_name) {
  char buffer[MAX_PATH * 4] = {};
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  if (RegGetValueA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", value_name.c_str(),
                   RRF_RT_REG_SZ, &type, buffer, &size) != ERROR_SUCCESS) {
    return {};
  }
  std::string path = buffer;
  // A value written by hand may quote the path.
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  return path;
}

LocalTime Now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

void SleepMs(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

void DebugOutput(const std::string& text) { OutputDebugStringA(text.c_str()); }

void TerminateNow(int exit_code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  ExitProcess(static_cast<UINT>(exit_code));
}

void PrintFailure(std::string_view utf8_text) {
  const std::wstring wide = Widen(utf8_text, CP_UTF8);
  DWORD written = 0;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  if (!WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
    // Redirected output: the wide text's bytes as they stand.
    WriteFile(out, wide.data(), static_cast<DWORD>(wide.size() * sizeof(wchar_t)), &written, nullptr);
  }
}

}  // namespace vantrel::platform
