// The scheduler's class procedures: the service and log folders, log lines, retention, after-install.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/clock.h"
#include "platform/service_host.h"
#include "service/core/app_service.h"
#include "service/core/service_log.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace fs = std::filesystem;

namespace {

std::string withTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The creation (birth) time of a file; its modification time where the file system keeps no birth time.
isotime::TimePoint creationTime(const fs::path& file) {
  struct statx stx {};
  if (statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME | STATX_MTIME, &stx) != 0) {
    throw std::runtime_error("Cannot read the creation time of \"" + file.string() +
                             "\": " + std::strerror(errno));
  }
  const struct statx_timestamp& ts = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
  return isotime::TimePoint(
      std::chrono::milliseconds(static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000));
}

std::string localDate(isotime::TimePoint t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  tzset();
  localtime_r(&secs, &tm);
  char buffer[16];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
  return buffer;
}

}  // namespace

std::string TAppService::GetPathServei() {
  const char* home = std::getenv("BS2_QUENDRA_HOME");
  if (home != nullptr && *home != '\0') return withTrailingSlash(home);
  return withTrailingSlash(svchost::executablePath().parent_path().string());
}

std::string TAppService::GetPathServeiLog() {
  return GetPathServei() + "logs/";
}

namespace {

// The day files of the process, kept open between lines; never destroyed, so that a line written while the
// process ends still finds them (the descriptors close with the process).
servicelog::LogFile& logFile() {
  static servicelog::LogFile& file = *new servicelog::LogFile;
  return file;
}

servicelog::LogFile& errorFile() {
  static servicelog::LogFile& file = *new servicelog::LogFile;
  return file;
}

TAppService::KeptLines* kept_lines = nullptr;

}  // namespace

TAppService::KeptLines::KeptLines() {
  if (kept_lines != nullptr) throw std::logic_error("the log lines are kept already");
  kept_lines = this;
}

TAppService::KeptLines::~KeptLines() {
  kept_lines = nullptr;
}

void TAppService::writeLogLine(const std::string& s) {
  if (kept_lines != nullptr) {
    kept_lines->lines_.push_back(s);
    return;
  }
  const isotime::TimePoint now = qclock::now();
  logFile().append(GetPathServeiLog() + "log_" + servicelog::dayStamp(now) + ".log", now, s);
}

bool TAppService::GuardarLog(const std::string& s) {
  if (kept_lines != nullptr) {
    kept_lines->lines_.push_back(s);
    return true;
  }
  const bool error_line = servicelog::isErrorLine(s);
  if (error_line) servicelog::toJournal(servicelog::kJournalError, s);
  try {
    writeLogLine(s);
    return true;
  } catch (const std::exception& e) {
    // The line itself goes to the journal, so that nothing of it is lost with the file.
    if (!error_line) servicelog::toJournal(servicelog::kJournalError, s);
    servicelog::toJournal(servicelog::kJournalError,
                          std::string("BS2_Quendra: the log is lost: ") + e.what());
    return false;
  }
}

void TAppService::GuardarError(const std::string& s) {
  if (kept_lines != nullptr) {
    kept_lines->lines_.push_back("error file: " + s);
    return;
  }
  const isotime::TimePoint now = qclock::now();
  errorFile().append(GetPathServeiLog() + "error_" + servicelog::dayStamp(now) + ".log", now, s);
}

void TAppService::EliminarLogFiles(int _fitxers_creats_fa_n_dies) {
  try {
    const isotime::TimePoint now = qclock::now();
    const isotime::TimePoint cutoff = now - std::chrono::hours(24) * _fitxers_creats_fa_n_dies;
    // Today's files stay whatever the retention (0 days included): the lines of this very run go there.
    const std::string today = servicelog::dayStamp(now);
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(GetPathServeiLog())) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.front() == '.') continue;  // hidden
      if (name == "log_" + today + ".log" || name == "error_" + today + ".log") continue;
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      files.push_back(entry.path());
    }
    for (const fs::path& file : files) {
      const isotime::TimePoint created = creationTime(file);
      if (created >= cutoff) continue;
      GuardarLog("Log File \"" + file.filename().string() +
                 "\" DELETED (Creation Date=" + localDate(created) + ")");
      fs::remove(file);
    }
  } catch (const std::exception& e) {
    GuardarLog(std::string("ERROR on TAppService.EliminarLogFile: ") + e.what());
  }
}

void TAppService::AfterInstall() {
  const AppIdentity& id = appIdentity();
  auto key = TAPIRegistry::Create(id.service_name, true);
  key->WriteString(settings::service_Description, id.log_prefix + " - PRE-INSTAL");
}
