// The locks of a service folder: the job lock (one job run at a time on the punch store, whichever process
// runs it) and the service lock (one service process per folder).
#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/file_lock.h"

namespace runlock {

// Another process holds the lock; the message names it.
class Taken : public std::runtime_error {
 public:
  Taken(const std::string& message, pid_t holder) : std::runtime_error(message), holder_(holder) {}
  pid_t holder() const { return holder_; }

 private:
  pid_t holder_;
};

// "DDBB.lock" beside the punch store, and "BS2_Quendra.lock" for the service process.
std::string jobLockFile();
std::string serviceLockFile();

// "process 1234" (or "another process" when its pid is not known).
std::string holderText(pid_t pid);

// Take the job lock / the service lock, or throw Taken naming the process that holds it.
FileLock acquireJobLock();
FileLock acquireServiceLock();

// The process running a job on this folder now, when there is one (0: its pid is not known).
std::optional<pid_t> jobRunningPid();

}  // namespace runlock
