#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace vantrel::platform {

bool PathExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

bool MakeDirectory(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
  while (const dirent* entry = readdir(dir)) {
    struct stat st {};
    if (stat((prefix + entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

FileHandle OpenForAppend(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? kNoFile : fd;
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

std::uint64_t FileSize(FileHandle file) {
  struct stat st {};
  return fstat(static_cast<int>(file), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool AppendBytes(FileHandle file, std::string_view bytes) {
  ssize_t n;
  do {
    n = write(static_cast<int>(file), bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  return n >= 0 && static_cast<std::size_t>(n) == bytes.size();
}

void CloseFile(FileHandle file) { close(static_cast<int>(file)); }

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
