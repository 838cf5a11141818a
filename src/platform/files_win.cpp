#include <windows.h>

#include <new>

#include "platform/files.h"

namespace vantrel::platform {

bool PathExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool MakeDirectory(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != 0; }

bool RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  const bool ends_in_separator = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
  const std::string pattern = folder + (ends_in_separator ? "*" : "\\*");
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

void KeepNewFilesToTheUser() {}

FileHandle OpenForAppend(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(file);
}

FileWriteResult ReplaceWholeFile(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".new";
  HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {false, static_cast<int>(GetLastError())};
  DWORD written = 0;
  // The bytes reach the disk before the file takes the old one's place.
  bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size() && FlushFileBuffers(file);
  DWORD error = ok ? 0 : GetLastError();
  CloseHandle(file);
  if (ok && !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
    error = GetLastError();
  }
  if (!ok) {
    DeleteFileA(temporary.c_str());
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
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    result.outcome = FileReadResult::OpenFailed;
    result.system_error = static_cast<int>(error);
    result.no_such_file = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return result;
  }
  const DWORD size = GetFileSize(file, nullptr);
  try {
    contents.assign(size == INVALID_FILE_SIZE ? 0 : size, '\0');
    DWORD read = 0;
    if (!contents.empty() && !ReadFile(file, contents.data(), size, &read, nullptr)) {
      result.outcome = FileReadResult::ReadFailed;
      result.system_error = static_cast<int>(GetLastError());
    }
    contents.resize(read);
  } catch (const std::bad_alloc&) {
    result.outcome = FileReadResult::NoMemory;
  }
  CloseHandle(file);
  return result;
}

}  // namespace vantrel::platform
