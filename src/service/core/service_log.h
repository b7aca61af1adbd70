// The service's day files of log lines: file names, the line's date-time text and appending a line.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/iso_time.h"

namespace servicelog {

// "yyyymmdd" of the local date of `t`.
std::string dayStamp(isotime::TimePoint t);

// The date and time of a log line: the process locale's date and time formats (LC_TIME, "%x %X"); in the
// C/POSIX locale "yyyy-mm-dd hh:nn:ss". At exactly midnight the time is left out.
std::string lineTimestamp(isotime::TimePoint t);
// The same text for a wall time taken as it is (no zone conversion), e.g. a user's contract dates.
std::string wallTimestamp(isotime::TimePoint wall);
// "yyyy-mm-dd hh:nn:ss" of a wall time, whatever the locale.
std::string plainWallDateTime(isotime::TimePoint wall);

// The bytes a message adds to a log file: timestamp + " - " + message, every line break (CR LF, LF or a
// lone CR) written as CR LF, and a closing CR LF. A message ending in a line break leaves an empty line.
std::string lineBytes(isotime::TimePoint t, std::string_view message);

// One kind of day file ("log_", "error_") kept open between lines. Each line is one write to the end of
// the file named by the caller, created (with its folder) when missing; a file whose last line is not
// closed gets its line break first, so the file reads as whole lines. Before each line a stat of the name
// tells whether the open file is still the one named (the day changed, the file was deleted or moved away):
// if not, the named file is opened. Failures throw std::runtime_error naming the file. Thread-safe.
class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // `file` is a path as the file system takes it (a text: no path object is made for every line).
  void append(const std::string& file, isotime::TimePoint t, std::string_view message);

 private:
  // The named file is the open one; `size` receives its length.
  bool stillOpen(const std::string& file, off_t& size) const;
  void reopen(const std::string& file, off_t& size);
  bool lastLineOpen(off_t size) const;
  void close();

  std::mutex mutex_;
  std::string path_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  off_t end_ = -1;  // the file's length after this object's last line; -1 when unknown
};

// Appends one line to `file` as a LogFile does, opening and closing the file for it.
void appendLine(const std::string& file, isotime::TimePoint t, std::string_view message);

// A log line that tells of an error: it holds "ERROR" other than in a zero error count ("ERRORS=0" of the
// jobs' summary lines, which every normal run writes).
bool isErrorLine(std::string_view line);

// The syslog priority prefixes systemd reads at the start of a line of standard error ("<3>": error).
constexpr const char* kJournalError = "<3>";
constexpr const char* kJournalCritical = "<2>";
constexpr const char* kJournalInfo = "<6>";

// True when standard error is the journal's stream: $JOURNAL_STREAM (set by systemd) names the device and
// inode of the file standard error is, as "DEV:INODE". A variable inherited by a program whose standard
// error went elsewhere (a terminal, a pipe, a file) does not count.
bool journalStream();
// Writes the message to standard error, each of its lines led by `priority` when standard error is the
// journal, so `journalctl -u ... -p err` shows it; plain otherwise.
void toJournal(const char* priority, std::string_view message);
// The message at info, to the journal only (nothing when standard error is not the journal): the
// service's start, stop and each job's summary.
void infoToJournal(std::string_view message);
// How many error lines went to standard error so far (toJournal at kJournalError), for a job's summary.
int errorLinesToJournal();

// The error lines of `file` after its first `offset` bytes (all of it from 0), oldest first; none when the
// file does not exist or cannot be read.
std::vector<std::string> errorLinesAfter(const std::filesystem::path& file, std::uintmax_t offset);

}  // namespace servicelog
