#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/file_access.h"

namespace {

int openLockFile(const std::string& path, int flags) {
  // A lock file made by root (a --run-once) is owned like its folder, so the service can open it too.
  const int fd = (flags & O_CREAT) != 0
                     ? fileaccess::openCreating(path, (flags & ~O_CREAT) | O_CLOEXEC, fileaccess::kDataFileMode)
                     : ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT)
    throw std::runtime_error("cannot open the lock file " + path + ": " + std::strerror(errno));
  return fd;
}

std::optional<pid_t> pidIn(int fd) {
  char buffer[32] = {};
  const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  if (n <= 0) return std::nullopt;
  try {
    const long pid = std::stol(std::string(buffer, static_cast<size_t>(n)));
    if (pid > 0) return static_cast<pid_t>(pid);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

std::optional<FileLock> FileLock::tryAcquire(const std::string& path) {
  const int fd = openLockFile(path, O_RDWR | O_CREAT);
  if (fd < 0) throw std::runtime_error("cannot open the lock file " + path + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::nullopt;
    throw std::runtime_error("cannot lock " + path + ": " + std::strerror(error));
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
  return FileLock(fd);
}

std::optional<pid_t> FileLock::holder(const std::string& path) {
  const int fd = openLockFile(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::optional<pid_t> pid;
  // A shared lock that can be had means no one holds the exclusive one.
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
    ::flock(fd, LOCK_UN);
  } else {
    pid = pidIn(fd);
    if (!pid) pid = 0;  // held, but the holder has not written its pid yet
  }
  ::close(fd);
  return pid;
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}
