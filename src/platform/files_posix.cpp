#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

namespace vantrel::platform {

bool PathExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool MakeDirectory(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool AppendToFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return true;
}

bool ReplaceWholeFile(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".new";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

FileReadResult ReadWholeFile(const std::string& path, std::string& contents) {
  FileReadResult result;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.outcome = FileReadResult::OpenFailed;
    result.system_error = errno;
    return result;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    result.outcome = FileReadResult::ReadFailed;
  } else {
    try {
      contents.assign(static_cast<std::size_t>(st.st_size), '\0');
      std::size_t done = 0;
      while (done < contents.size()) {
        const ssize_t n = read(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      if (done < contents.size() && done == 0 && !contents.empty()) result.outcome = FileReadResult::ReadFailed;
      contents.resize(done);
    } catch (const std::bad_alloc&) {
      result.outcome = FileReadResult::NoMemory;
    }
  }
  close(fd);
  return result;
}

}  // namespace vantrel::platform
