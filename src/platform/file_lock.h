// An exclusive advisory lock on a file (flock), held while the object lives; the holder's pid is written in
// it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

class FileLock {
 public:
  // Takes the lock without waiting: nullopt when another open file holds it. The file is created when
  // missing (mode 0660, so every member of the folder's group can take it) and, once locked, holds this
  // process's pid. Fails with the system's reason when the file cannot be opened.
  static std::optional<FileLock> tryAcquire(const std::string& path);
  // Whether someone holds the lock: nullopt when no one does (or there is no file); otherwise the pid the
  // holder wrote in it, 0 when it cannot be read yet.
  static std::optional<pid_t> holder(const std::string& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};
