#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace vantrel::platform {

std::string SystemErrorText(int code) {
  switch (code) {
    case EADDRINUSE:
      return "address in use";
    case EACCES:
    case EPERM:
      return "permission denied";
    case ENOENT:
      return "no such file or folder";
    case ENOSPC:
      return "no space left on the disk";
    case EROFS:
      return "read-only file system";
    case EMFILE:
    case ENFILE:
      return "too many open files";
    default:
      break;
  }
  char text[128] = {};
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* words = strerror_r(code, text, sizeof text);
  return std::string(words ? words : "unknown error") + " (errno " + std::to_string(code) + ")";
}

}  // namespace vantrel::platform
