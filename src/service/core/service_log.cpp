#include "service/core/service_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <system_error>

namespace servicelog {
namespace {

std::tm localTm(isotime::TimePoint t) {
  tzset();
  const std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

std::tm wallTm(isotime::TimePoint wall) {
  const std::time_t secs =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(wall));
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return tm;
}

bool cLocale() {
  const char* name = std::setlocale(LC_TIME, nullptr);
  if (name == nullptr) return true;
  const std::string_view n(name);
  return n == "C" || n == "POSIX" || n.starts_with("C.");
}

std::string strftimeText(const char* format, const std::tm& tm) {
  char buffer[128];
  const size_t length = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, length);
}

std::string normalizedLineBreaks(std::string_view message) {
  std::string out;
  out.reserve(message.size() + 8);
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < message.size() && message[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// The regional date and time of a broken-down time; `whole_second` tells that the instant has no
// fraction of a second (the time is left out only at exactly midnight).
std::string regionalText(const std::tm& tm, bool whole_second) {
  const bool midnight = whole_second && tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0;
  if (cLocale()) return strftimeText(midnight ? "%Y-%m-%d" : "%Y-%m-%d %H:%M:%S", tm);
  return strftimeText(midnight ? "%x" : "%x %X", tm);
}

bool wholeSecond(isotime::TimePoint t) {
  return (t - std::chrono::floor<std::chrono::seconds>(t)).count() == 0;
}

}  // namespace

std::string dayStamp(isotime::TimePoint t) {
  return strftimeText("%Y%m%d", localTm(t));
}

std::string lineTimestamp(isotime::TimePoint t) {
  return regionalText(localTm(t), wholeSecond(t));
}

std::string wallTimestamp(isotime::TimePoint wall) {
  return regionalText(wallTm(wall), wholeSecond(wall));
}

std::string plainWallDateTime(isotime::TimePoint wall) {
  return strftimeText("%Y-%m-%d %H:%M:%S", wallTm(wall));
}

std::string lineBytes(isotime::TimePoint t, std::string_view message) {
  return lineTimestamp(t) + " - " + normalizedLineBreaks(message) + "\r\n";
}

LogFile::~LogFile() {
  close();
}

void LogFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  end_ = -1;
}

bool LogFile::stillOpen(const std::filesystem::path& file, off_t& size) const {
  if (fd_ < 0 || file != path_) return false;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) return false;
  size = st.st_size;
  return true;
}

void LogFile::reopen(const std::filesystem::path& file, off_t& size) {
  close();
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("Cannot open file \"" + file.string() + "\". " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::runtime_error("Cannot open file \"" + file.string() + "\". " + std::strerror(error));
  }
  fd_ = fd;
  path_ = file;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  size = st.st_size;
}

bool LogFile::lastLineOpen(off_t size) const {
  if (size <= 0) return false;
  char last = 0;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);  // the kept descriptor only appends
  if (fd < 0) return false;
  const bool read = ::pread(fd, &last, 1, size - 1) == 1;
  ::close(fd);
  return read && last != '\n';
}

void LogFile::append(const std::filesystem::path& file, isotime::TimePoint t, std::string_view message) {
  std::string bytes = lineBytes(t, message);
  std::lock_guard guard(mutex_);
  off_t size = 0;
  if (!stillOpen(file, size)) reopen(file, size);
  // The last byte is read only when someone else wrote to the file since this object's last line.
  if (size != end_ && lastLineOpen(size)) bytes.insert(0, "\r\n");
  const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
  if (written != static_cast<ssize_t>(bytes.size())) {
    const int error = written < 0 ? errno : EIO;
    close();
    throw std::runtime_error("Cannot write file \"" + file.string() + "\". " + std::strerror(error));
  }
  end_ = size + written;
}

}  // namespace servicelog
