// Windows: the channel is two anonymous pipes the service inherited, their handle values in the
// variable ("read,write").
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/guardian_channel.h"
#include "platform/service_control.h"

namespace vantrel::platform::guardian_channel_detail {
namespace {

// Both stay null until Take has accepted the pair. ReadSome and WriteAll use them unchecked, so
// Take has to succeed first.
HANDLE g_read = nullptr;
HANDLE g_write = nullptr;

// `end` is set even when no number is found, so the caller can check the separator. With "412,416"
// the first call stops at the comma and the second at the terminator.
HANDLE HandleFrom(const wchar_t* text, const wchar_t** end) {
  wchar_t* stop = nullptr;
  const unsigned long long value = std::wcstoull(text, &stop, 10);
  *end = stop;
  if (stop == text || value == 0) return nullptr;
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value));
}

bool IsPipe(HANDLE handle) { return handle && GetFileType(handle) == FILE_TYPE_PIPE; }

}  // namespace

bool Take() {
  const std::wstring name(service_control::kChannelVariable,
                          service_control::kChannelVariable + std::char_traits<char>::length(service_control::kChannelVariable));
  wchar_t value[64] = {};
  const DWORD length = GetEnvironmentVariableW(name.c_str(), value, 64);
  // A value that does not fit returns the size it needs, so 64 or more means the buffer holds
  // nothing usable.
  if (length == 0 || length >= 64) return false;
  SetEnvironmentVariableW(name.c_str(), nullptr);
  // A name with nothing after "=" makes _putenv remove the variable.
  const std::string narrow = std::string(service_control::kChannelVariable) + "=";
  _putenv(narrow.c_str());  // the C library's copy too
  const wchar_t* end = nullptr;
  const HANDLE read = HandleFrom(value, &end);
  if (*end != L',') return false;
  const HANDLE write = HandleFrom(end + 1, &end);
  if (*end != L'\0' || !IsPipe(read) || !IsPipe(write)) return false;
  // Kept from the service's own children: the channel ends with this process.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(write, HANDLE_FLAG_INHERIT, 0);
  g_read = read;
  g_write = write;
  return true;
}

std::size_t ReadSome(char* buffer, std::size_t size) {
  DWORD got = 0;
  // A pipe whose writing end has closed fails the read, so the end of the channel also gives 0.
  if (!ReadFile(g_read, buffer, static_cast<DWORD>(size), &got, nullptr)) return 0;
  return got;
}

bool WriteAll(std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    // Zero bytes written counts as failure, or the loop would never advance.
    if (!WriteFile(g_write, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace vantrel::platform::guardian_channel_detail
