#pragma once
// Files that other programs or users may put in the service's place (the remembered answers, the
// settings): told apart by a stamp taken without opening them, and read only when they are plain
// files of a bounded size, never blocking on a FIFO or a device put in their place.
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace vantrel::platform {

struct FileStamp {
  enum Kind { Missing, RegularFile, NotRegularFile, Unknown } kind = Missing;  // Unknown: the look failed
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the system's finest unit (ns on Linux, 100 ns on Windows)
  bool operator==(const FileStamp&) const = default;
};

// The file's kind, size and last change, following links, without opening it.
FileStamp StampOf(const std::string& path);

// Reads a plain file whole when it holds at most `max_bytes`. The open never waits (a FIFO or a
// device put in the file's place after a look fails it at once); a file that is not plain fails
// with OpenFailed, one that is larger with ReadFailed; the system_error names the cause either way.
FileReadResult ReadRegularFile(const std::string& path, std::uint64_t max_bytes, std::string& contents);

}  // namespace vantrel::platform
