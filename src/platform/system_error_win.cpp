/*
 * Turns a Win32 or Winsock error number into text for the log. Causes listed in the switch get
 * fixed words without the number; others get the system's own message, trimmed, with the number
 * added.
 */
#include <winsock2.h>
#include <windows.h>

#include "platform/system_error.h"

namespace vantrel::platform {

std::string SystemErrorText(int code) {
  switch (code) {
    case WSAEADDRINUSE:
      return "address in use";
    case WSAEACCES:
    case ERROR_ACCESS_DENIED:
      return "permission denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "used by another program";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "no such file or folder";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "no space left on the disk";
    case ERROR_WRITE_PROTECT:
      return "read-only disk";
    default:
      break;
  }
  // In English where the system has it, as the rest of the log's causes; else in the system's language.
  char text[256] = {};
  DWORD length = 0;
  for (const DWORD language : {static_cast<DWORD>(MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT)), DWORD{0}}) {
    // Without IGNORE_INSERTS a message holding placeholders such as %1 would look for arguments,
    // and none are passed.
    length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                            static_cast<DWORD>(code), language, text, sizeof text, nullptr);
    if (length != 0) break;
  }
  std::string words(text, length);
  // System messages end in a full stop and a line break, which would split the log line: error 6
  // becomes "The handle is invalid (error 6)".
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.')) {
    words.pop_back();
  }
  if (words.empty()) words = "unknown error";
  return words + " (error " + std::to_string(code) + ")";
}

}  // namespace vantrel::platform
