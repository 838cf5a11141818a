#pragma once
// Files beside the executable: the log, and the images the device libraries exchange with us.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::platform {

bool PathExists(const std::string& path);
bool MakeDirectory(const std::string& path);
bool RemoveFile(const std::string& path);
// The names of the plain files directly in `folder` (its path with or without a final separator);
// empty when it cannot be read.
std::vector<std::string> FileNamesIn(const std::string& folder);

// A file kept open for appending (the day's log). Others may read it meanwhile.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;
// Opens for appending, creating the file when missing; kNoFile when it cannot be opened.
FileHandle OpenForAppend(const std::string& path);
// The file's size in bytes; 0 when it cannot be told.
std::uint64_t FileSize(FileHandle file);
// Appends the bytes with one write call, so that what two writers append never interleaves.
// False when not all of them were written.
bool AppendBytes(FileHandle file, std::string_view bytes);
void CloseFile(FileHandle file);

// Writes a whole file anew: the bytes go to a temporary file beside it, which then takes its
// place, so a reader sees the old contents or the new, never a part. False when that fails.
bool ReplaceWholeFile(const std::string& path, const std::string& bytes);

struct FileReadResult {
  enum Outcome { Ok, OpenFailed, NoMemory, ReadFailed } outcome = Ok;
  int system_error = 0;  // set when the open failed
};
// Reads an existing file whole, opened without sharing so that a writer cannot change it meanwhile.
FileReadResult ReadWholeFile(const std::string& path, std::string& contents);

}  // namespace vantrel::platform
