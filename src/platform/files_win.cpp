/*
 * Does the file work through the Win32 wide-character calls: UTF-8 paths are widened on the way in
 * and found names are narrowed back to UTF-8. Whole files are opened without sharing, while the
 * append handle lets others read and write beside it. Replacement goes through a flushed temporary
 * file that is moved over the target.
 */
#include <windows.h>

#include <new>

#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/win_text.h"

namespace vantrel::platform {

// For reading in the log only: characters the code page lacks are lost, so the result may not open
// the file.
std::string LogTextOfPath(const std::string& path) { return Narrow(WidePath(path), CP_ACP); }

bool PathExists(const std::string& path) { return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool MakeDirectory(const std::string& path) { return CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0; }

bool RemoveFile(const std::string& path) { return DeleteFileW(WidePath(path).c_str()) != 0; }

std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  const bool ends_in_separator = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
  // Both "C:\a" and "C:\a\" give the pattern "C:\a\*".
  const std::string pattern = folder + (ends_in_separator ? "*" : "\\*");
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(WidePath(pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileW has already delivered an entry, so the body runs before the next one is
  // fetched. The attribute test also drops "." and "..".
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(Narrow(found.cFileName, CP_UTF8));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

void KeepNewFilesToTheUser() {}

FileHandle OpenForAppend(const std::string& path) {
  // With append access and no general write access, the system puts each write at the file's
  // current end. Delete sharing is not granted, so the file cannot be deleted or renamed while
  // this handle is open.
  HANDLE file = CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(file);
}

FileWriteResult ReplaceWholeFile(const std::string& path, const std::string& bytes) {
  const std::wstring temporary = WidePath(path + ".new");
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {false, static_cast<int>(GetLastError())};
  DWORD written = 0;
  // The bytes reach the disk before the file takes the old one's place.
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && FlushFileBuffers(file);
  // Read before CloseHandle, which may change the last error.
  DWORD error = ok ? 0 : GetLastError();
  // The handle was opened without sharing, so the move below would fail while it is still open.
  CloseHandle(file);
  // Write-through makes the call return only once the move has reached the disk.
  if (ok && !MoveFileExW(temporary.c_str(), WidePath(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    error = GetLastError();
  }
  if (!ok) {
    DeleteFileW(temporary.c_str());
    return {false, static_cast<int>(error)};
  }
  return {true, 0};
}

std::uint64_t FileSize(FileHandle file) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(reinterpret_cast<HANDLE>(file), &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

bool AppendBytes(FileHandle file, std::string_view bytes) {
  DWORD written = 0;
  return WriteFile(reinterpret_cast<HANDLE>(file), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

void CloseFile(FileHandle file) { CloseHandle(reinterpret_cast<HANDLE>(file)); }

FileReadResult ReadWholeFile(const std::string& path, std::string& contents) {
  FileReadResult result;
  // Share mode 0 also makes the open fail while another program holds the file open for reading or
  // writing; that is OpenFailed with no_such_file left false.
  HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    result.outcome = FileReadResult::OpenFailed;
    result.system_error = static_cast<int>(error);
    // The second code is the one for a missing folder.
    result.no_such_file = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return result;
  }
  const DWORD size = GetFileSize(file, nullptr);
  try {
    contents.assign(size == INVALID_FILE_SIZE ? 0 : size, '\0');
    DWORD read = 0;
    // An empty file needs no read, and the count stays 0.
    if (!contents.empty() && !ReadFile(file, contents.data(), size, &read, nullptr)) {
      result.outcome = FileReadResult::ReadFailed;
      result.system_error = static_cast<int>(GetLastError());
    }
    // Cut to the bytes that really arrived, in case the read gave fewer than the size.
    contents.resize(read);
  } catch (const std::bad_alloc&) {
    result.outcome = FileReadResult::NoMemory;
  }
  CloseHandle(file);
  return result;
}

}  // namespace vantrel::platform
