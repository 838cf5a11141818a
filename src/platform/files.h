#pragma once
// Files beside the executable: the log, and the images the device libraries exchange with us.
#include <string>

namespace vantrel::platform {

bool PathExists(const std::string& path);
bool MakeDirectory(const std::string& path);
bool RemoveFile(const std::string& path);

// Appends bytes to a file, creating it when missing. False when it cannot be opened.
bool AppendToFile(const std::string& path, const std::string& bytes);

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
