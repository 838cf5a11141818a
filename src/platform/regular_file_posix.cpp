/*
 * Stamps a file by its path, and reads small plain files through a descriptor that is checked
 * after it is opened. Once the open succeeds, each outcome runs down to the single close at the
 * end. Failures found before the buffer is filled leave the caller's contents untouched, while a
 * failed read empties them.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/regular_file.h"

namespace vantrel::platform {

FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // ENOTDIR means a parent in the path is not a folder, so the file cannot exist. Other errors,
    // such as a folder that may not be searched, leave open whether it does.
    stamp.kind = errno == ENOENT || errno == ENOTDIR ? FileStamp::Missing : FileStamp::Unknown;
    return stamp;
  }
  stamp.kind = S_ISREG(st.st_mode) ? FileStamp::RegularFile : FileStamp::NotRegularFile;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  // Seconds and the rest joined as nanoseconds: 2 s and 5 ns give 2000000005.
  stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

FileReadResult ReadRegularFile(const std::string& path, std::uint64_t max_bytes, std::string& contents) {
  FileReadResult result;
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    result.outcome = FileReadResult::OpenFailed;
    result.system_error = errno;
    result.no_such_file = errno == ENOENT;
    return result;
  }
  struct stat st {};
  // Asks about the open descriptor, not the path, so the checks hold for the very file that is
  // read even if the path is replaced meanwhile.
  if (fstat(fd, &st) != 0) {
    result.outcome = FileReadResult::ReadFailed;
    result.system_error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    result.outcome = FileReadResult::OpenFailed;
    result.system_error = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
  } else if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    result.outcome = FileReadResult::ReadFailed;
    result.system_error = EFBIG;
  } else {
    try {
      // One byte more than the bound tells a file that grew meanwhile.
      contents.assign(static_cast<std::size_t>(max_bytes) + 1, '\0');
      std::size_t done = 0;
      // A read may return less than asked, so it repeats until the end of the file or a full
      // buffer. With a bound of 100 the buffer is 101: a file of 60 stops at 60, one grown to 150
      // stops at 101 and is refused.
      while (done < contents.size()) {
        const ssize_t n = read(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          result.outcome = FileReadResult::ReadFailed;
          result.system_error = errno;
        }
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      if (result.outcome == FileReadResult::Ok && done > max_bytes) {
        result.outcome = FileReadResult::ReadFailed;
        result.system_error = EFBIG;
      }
      contents.resize(result.outcome == FileReadResult::Ok ? done : 0);
    } catch (const std::bad_alloc&) {
      result.outcome = FileReadResult::NoMemory;
    }
  }
  close(fd);
  return result;
}

}  // namespace vantrel::platform
