/*
 * Does the file work through POSIX calls, with a file descriptor carried in the handle. Log
 * appends go out in a single write, while whole-file replacement loops until every byte is
 * written, flushes, renames and then flushes the folder. Failures come back as results, and errno
 * is picked up before a later call can change it.
 */
#include "platform/files.h"
#include "platform/path_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace vantrel::platform {

void KeepNewFilesToTheUser() { umask(077); }

std::string LogTextOfPath(const std::string& path) { return path; }

bool PathExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// False also when the folder is already there; missing parent folders are not created.
bool MakeDirectory(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

std::vector<std::string> FileNamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
  while (const dirent* entry = readdir(dir)) {
    struct stat st {};
    // The entry's name is relative to the folder, hence the prefix. stat follows symbolic links,
    // so a link to a plain file is listed and a dangling one is not.
    if (stat((prefix + entry->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  return names;
}

FileHandle OpenForAppend(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return kNoFile;
  (void)fchmod(fd, 0600);  // a file of another owner keeps its mode; it is still written to
  return fd;
}

namespace {

// One write may take only a part, so the loop resumes at the first byte not yet written.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The folder's entry for a renamed file reaches the disk with the folder's own flush.
void FlushFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives the current folder.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

FileWriteResult ReplaceWholeFile(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".new";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return {false, errno};
  bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
  // Kept now because the close and unlink below may set errno anew.
  int error = written ? 0 : errno;
  // Closing can still report a failed write; an earlier error takes precedence.
  if (close(fd) != 0 && written) {
    written = false;
    error = errno;
  }
  // The rename swaps the file in one step and comes after the flush, so the new name never points
  // to unflushed bytes.
  if (written && rename(temporary.c_str(), path.c_str()) != 0) {
    written = false;
    error = errno;
  }
  if (!written) {
    unlink(temporary.c_str());
    return {false, error};
  }
  FlushFolderOf(path);
  return {true, 0};
}

std::uint64_t FileSize(FileHandle file) {
  struct stat st {};
  return fstat(static_cast<int>(file), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// A short write is reported and not resumed: a second write could land after another writer's
// bytes. The retry is for an interruption before anything was written.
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
    result.no_such_file = errno == ENOENT;
    return result;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    result.outcome = FileReadResult::ReadFailed;
    result.system_error = errno;
  } else {
    try {
      // The size is taken once, so bytes appended after the fstat are not read.
      contents.assign(static_cast<std::size_t>(st.st_size), '\0');
      std::size_t done = 0;
      while (done < contents.size()) {
        const ssize_t n = read(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {  // a failed read is a failure even after some bytes: a part is not the file
          result.outcome = FileReadResult::ReadFailed;
          result.system_error = errno;
        }
        if (n <= 0) break;  // 0: the file became shorter meanwhile; what there is counts
        done += static_cast<std::size_t>(n);
      }
      // Drops the unfilled zeros: if 100 bytes were expected and 60 came, 60 remain. After a
      // failed read the part already read stays in the contents.
      contents.resize(done);
    } catch (const std::bad_alloc&) {
      result.outcome = FileReadResult::NoMemory;
    }
  }
  close(fd);
  return result;
}

}  // namespace vantrel::platform
