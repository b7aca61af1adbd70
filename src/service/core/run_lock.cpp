/*
 * Keeps two processes from working on the same service folder, through two lock files in it. The
 * acquire functions try once without waiting: they hand the lock to the caller or throw Taken with
 * the holder's pid.
 */
#include "service/core/run_lock.h"

#include <filesystem>

#include "service/core/app_service.h"

namespace runlock {

std::string jobLockFile() {
  // The folder is used as a plain prefix, so its text has to end in a separator.
  return TAppService::GetPathServei() + "DDBB.lock";
}

std::string serviceLockFile() {
  return TAppService::GetPathServei() + "BS2_Quendra.lock";
}

std::string holderText(pid_t pid) {
  return pid > 0 ? "process " + std::to_string(pid) : "another process";
}

namespace {

std::optional<FileLock> tryLock(const std::string& file) {
  // The lock file lives in this folder, which may not exist yet on a first run.
  std::filesystem::create_directories(TAppService::GetPathServei());
  return FileLock::tryAcquire(file);
}

}  // namespace

FileLock acquireJobLock() {
  const std::string file = jobLockFile();
  std::optional<FileLock> lock = tryLock(file);
  if (lock) return std::move(*lock);
  // The holder may be unknown, for example when it let go after the failed try; 0 then makes
  // holderText say "another process".
  const pid_t pid = FileLock::holder(file).value_or(0);
  throw Taken(
      holderText(pid) + " is running a job on " + TAppService::GetPathServei() + " (it holds " + file + ")",
      pid);
}

FileLock acquireServiceLock() {
  const std::string file = serviceLockFile();
  std::optional<FileLock> lock = tryLock(file);
  if (lock) return std::move(*lock);
  const pid_t pid = FileLock::holder(file).value_or(0);
  throw Taken("another BS2_Quendra service (" + holderText(pid) + ") already runs on " +
                  TAppService::GetPathServei() + " (it holds " + file + ")",
              pid);
}

std::optional<pid_t> jobRunningPid() {
  return FileLock::holder(jobLockFile());
}

}  // namespace runlock
