/*
 * Stamps a file by its path, and reads a bounded one through a handle opened without sharing. The
 * type and size are checked on that handle before memory is taken, and every path after a
 * successful open reaches the one CloseHandle. A failed ReadFile empties the caller's contents;
 * refusals before that leave them as they were.
 */
#include <windows.h>

#include <new>

#include "platform/regular_file.h"
#include "platform/win_text.h"

namespace vantrel::platform {

FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = GetLastError();
    // Either the name or a folder on the way to it does not exist; any other error, such as denied
    // access, says nothing about whether the file is there.
    stamp.kind = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileStamp::Missing : FileStamp::Unknown;
    return stamp;
  }
  stamp.kind = data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE) ? FileStamp::NotRegularFile
                                                                                         : FileStamp::RegularFile;
  // The size comes in two 32-bit halves, widened before the shift so that the high one is not
  // lost: high 1 and low 5 give 4294967301.
  stamp.size = static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  stamp.modified = static_cast<std::int64_t>(static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 |
                                             data.ftLastWriteTime.dwLowDateTime);
  return stamp;
}

FileReadResult ReadRegularFile(const std::string& path, std::uint64_t max_bytes, std::string& contents) {
  // Success sets no outcome below, so this relies on a fresh result being Ok.
  FileReadResult result;
  // Without sharing, as ReadWholeFile, so that a writer cannot change it meanwhile. A directory
  // fails to open (no FILE_FLAG_BACKUP_SEMANTICS); a pipe or a device is told by its type.
  HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file another program holds open for reading or writing fails here with a sharing violation,
  // reported as OpenFailed and not as a missing file.
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    result.outcome = FileReadResult::OpenFailed;
    result.system_error = static_cast<int>(error);
    result.no_such_file = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return result;
  }
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    result.outcome = FileReadResult::OpenFailed;
    result.system_error = ERROR_BAD_FILE_TYPE;
  } else if (!GetFileSizeEx(file, &size)) {
    result.outcome = FileReadResult::ReadFailed;
    result.system_error = static_cast<int>(GetLastError());
  } else if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
    result.outcome = FileReadResult::ReadFailed;
    result.system_error = ERROR_FILE_TOO_LARGE;
  } else {
    try {
      contents.assign(static_cast<std::size_t>(size.QuadPart), '\0');
      DWORD read = 0;
      // An empty file skips the read and succeeds with empty contents.
      if (!contents.empty() && !ReadFile(file, contents.data(), static_cast<DWORD>(contents.size()), &read, nullptr)) {
        result.outcome = FileReadResult::ReadFailed;
        result.system_error = static_cast<int>(GetLastError());
      }
      contents.resize(result.outcome == FileReadResult::Ok ? read : 0);
    } catch (const std::bad_alloc&) {
      result.outcome = FileReadResult::NoMemory;
    }
  }
  CloseHandle(file);
  return result;
}

}  // namespace vantrel::platform
