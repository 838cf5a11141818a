#pragma once
// Files beside the executable: the log, and the images the device libraries exchange with us.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::platform {

// New files and folders of the whole process readable by the user alone (Linux: umask 077, which
// covers the images the device libraries write beside the executable too). Nothing on Windows,
// where a file takes the permissions of its folder.
void KeepNewFilesToTheUser();

bool PathExists(const std::string& path);
bool MakeDirectory(const std::string& path);
bool RemoveFile(const std::string& path);
// The names of the plain files directly in `folder` (its path with or without a final separator);
// empty when it cannot be read.
std::vector<std::string> FileNamesIn(const std::string& folder);

// A file kept open for appending (the day's log). Others may read it meanwhile.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;
// Opens for appending, creating the file when missing; kNoFile when it cannot be opened. On Linux
// the file is readable by its owner only (0600), also one an older version made readable by others.
FileHandle OpenForAppend(const std::string& path);
// The file's size in bytes; 0 when it cannot be told.
std::uint64_t FileSize(FileHandle file);
// Appends the bytes with one write call, so that what two writers append never interleaves.
// False when not all of them were written.
bool AppendBytes(FileHandle file, std::string_view bytes);
void CloseFile(FileHandle file);

struct FileWriteResult {
  bool written = false;
  int system_error = 0;  // the system's error number when not written (see platform/system_error.h)
  explicit operator bool() const { return written; }
};
// Writes a whole file anew: the bytes go to a temporary file beside it ("<path>.new"), which is
// flushed to the disk before it takes the file's place, so a reader, and the file after a crash or
// a power cut, has the old contents or the new, never a part or nothing.
FileWriteResult ReplaceWholeFile(const std::string& path, const std::string& bytes);

struct FileReadResult {
  enum Outcome { Ok, OpenFailed, NoMemory, ReadFailed } outcome = Ok;
  int system_error = 0;  // the system's error number when the open or a read failed
  bool no_such_file = false;  // the open failed because the file or its folder is not there
};
// Reads an existing file whole, opened without sharing so that a writer cannot change it meanwhile.
FileReadResult ReadWholeFile(const std::string& path, std::string& contents);

}  // namespace vantrel::platform
