/*
 * Writes the service's log lines to day files and to standard error, and finds error lines again
 * in a file. For a file line, LogFile::append has lineBytes build the timestamp and text, checks
 * that its descriptor still belongs to the named file, and adds the bytes in one write. The
 * timestamp texts come from a per-thread cache of the last second, so they need no lock, while the
 * file state is guarded by the mutex of its LogFile. The journal functions stand apart: they look
 * at what standard error is connected to and share an atomic count of errors.
 */
#include "service/core/service_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "platform/file_access.h"

namespace servicelog {
namespace {

std::tm localTm(isotime::TimePoint t) {
  // localtime_r is not required to look at $TZ again, so a changed zone could go unnoticed without
  // this call.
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
  // The wall time already has its offset applied; reading it as UTC keeps localtime_r from
  // shifting it a second time.
  gmtime_r(&secs, &tm);
  return tm;
}

bool cLocale() {
  // A null locale argument asks for the current name and changes nothing. Names such as "C.UTF-8"
  // count as the C locale through the "C." prefix below.
  const char* name = std::setlocale(LC_TIME, nullptr);
  if (name == nullptr) return true;
  const std::string_view n(name);
  return n == "C" || n == "POSIX" || n.starts_with("C.");
}

std::string strftimeText(const char* format, const std::tm& tm) {
  char buffer[128];
  // strftime returns 0 when the text does not fit, which gives an empty string rather than a cut
  // one.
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
      // The LF of a CR LF pair is passed over, so "a\r\nb" keeps one break instead of gaining a
      // second.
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

// The texts of the last second asked for, on this thread, with what they depend on besides the instant:
// the zone ($TZ) and, for the line's date and time, the LC_TIME locale. Lines come many to a second; a
// change of either is seen at the next line.
struct SecondTexts {
  bool known = false;
  int64_t second = 0;
  bool zone_set = false;
  std::string zone;
  std::string day;
  bool line_known = false;
  bool whole_second = false;
  std::string locale;
  std::string line;
};

thread_local SecondTexts t_texts;

bool sameText(bool set, const std::string& kept, const char* now) {
  // An unset variable and an empty one are different values here: a null matches only a text that
  // was kept as unset.
  return now == nullptr ? !set : set && kept == now;
}

// The cached texts of `t`'s second, worked out afresh when the second or the zone changed.
SecondTexts& textsOf(isotime::TimePoint t) {
  SecondTexts& texts = t_texts;
  const int64_t second = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  const char* zone = std::getenv("TZ");
  if (!texts.known || texts.second != second || !sameText(texts.zone_set, texts.zone, zone)) {
    // Starting from a fresh object also clears line_known, so lineTimestamp cannot return the line
    // text of another second or zone.
    texts = SecondTexts{};
    texts.known = true;
    texts.second = second;
    texts.zone_set = zone != nullptr;
    texts.zone = zone == nullptr ? "" : zone;
    texts.day = strftimeText("%Y%m%d", localTm(t));
  }
  return texts;
}

}  // namespace

std::string dayStamp(isotime::TimePoint t) {
  return textsOf(t).day;
}

std::string lineTimestamp(isotime::TimePoint t) {
  SecondTexts& texts = textsOf(t);
  const bool whole = wholeSecond(t);
  const char* locale = std::setlocale(LC_TIME, nullptr);
  // The second alone is not enough as a key: 00:00:00.000 and 00:00:00.500 share it, but the first
  // is written without a time.
  if (!texts.line_known || texts.whole_second != whole || !sameText(true, texts.locale, locale)) {
    texts.line = regionalText(localTm(t), whole);
    texts.line_known = true;
    texts.whole_second = whole;
    texts.locale = locale == nullptr ? "" : locale;
  }
  return texts.line;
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
  // Setting end_ to -1 along with the descriptor makes the next append check the last line of
  // whatever file it opens.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  end_ = -1;
}

bool LogFile::stillOpen(const std::string& file, off_t& size) const {
  if (fd_ < 0 || file != path_) return false;
  struct stat st {};
  // A deleted or renamed file keeps its descriptor usable, so lines would go on into a file no
  // longer found by this name; comparing device and inode reveals it.
  if (::stat(file.c_str(), &st) != 0 || st.st_dev != device_ || st.st_ino != inode_) return false;
  size = st.st_size;
  return true;
}

void LogFile::reopen(const std::string& file, off_t& size) {
  close();
  fileaccess::createFolders(std::filesystem::path(file).parent_path(), fileaccess::kFolderMode);
  const int fd = fileaccess::openCreating(file, O_WRONLY | O_APPEND, fileaccess::kDataFileMode);
  if (fd < 0) throw std::runtime_error("Cannot open file \"" + file + "\". " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, as closing the descriptor may change errno.
    const int error = errno;
    ::close(fd);
    throw std::runtime_error("Cannot open file \"" + file + "\". " + std::strerror(error));
  }
  // The members are set once nothing can fail any more before the descriptor is kept; after an
  // exception above, the object stays closed and the next line tries again.
  fd_ = fd;
  path_ = file;
  device_ = st.st_dev;
  inode_ = st.st_ino;
  size = st.st_size;
}

bool LogFile::lastLineOpen(off_t size) const {
  // An empty file has no line to close, and the read at size - 1 needs at least one byte.
  if (size <= 0) return false;
  char last = 0;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);  // the kept descriptor only appends
  if (fd < 0) return false;
  const bool read = ::pread(fd, &last, 1, size - 1) == 1;
  ::close(fd);
  return read && last != '\n';
}

void LogFile::append(const std::string& file, isotime::TimePoint t, std::string_view message) {
  std::string bytes = lineBytes(t, message);
  // The bytes are built before the lock is taken, so threads wait for each other just during the
  // file work.
  std::lock_guard guard(mutex_);
  off_t size = 0;
  if (!stillOpen(file, size)) reopen(file, size);
  // The last byte is read only when someone else wrote to the file since this object's last line.
  if (size != end_ && lastLineOpen(size)) bytes.insert(0, "\r\n");
  // O_APPEND places the whole buffer at the current end of the file, even if another process has
  // added to it since the stat.
  const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
  if (written != static_cast<ssize_t>(bytes.size())) {
    // A short write sets no errno, so it is reported as an I/O error.
    const int error = written < 0 ? errno : EIO;
    // Part of the line may be in the file. Closing forgets the known end, so the next append finds
    // the unfinished line and breaks it first.
    close();
    throw std::runtime_error("Cannot write file \"" + file + "\". " + std::strerror(error));
  }
  // Lines another process added between the stat and the write make the next size differ from this
  // value, which triggers the last-line check.
  end_ = size + written;
}

void appendLine(const std::string& file, isotime::TimePoint t, std::string_view message) {
  LogFile once;
  once.append(file, t, message);
}

namespace {
std::atomic<int> error_lines{0};
}  // namespace

bool journalStream() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr || *stream == '\0') return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  char rest = 0;
  // The trailing %c has to stay unmatched: "8:123" converts two fields and is accepted, "8:123x"
  // converts three and is refused.
  if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &rest) != 2) return false;
  struct stat st {};
  if (::fstat(STDERR_FILENO, &st) != 0) return false;
  return static_cast<unsigned long long>(st.st_dev) == device &&
         static_cast<unsigned long long>(st.st_ino) == inode;
}

void infoToJournal(std::string_view message) {
  if (journalStream()) toJournal(kJournalInfo, message);
}

int errorLinesToJournal() {
  return error_lines.load();
}

void toJournal(const char* priority, std::string_view message) {
  // Compared by text, not by pointer. The count goes up once per call, however many lines the
  // message has.
  if (std::string_view(priority) == kJournalError) ++error_lines;
  const std::string prefix = journalStream() ? priority : "";
  std::string text;
  size_t begin = 0;
  // The bound includes message.size(), but empty pieces are skipped, so CR LF and blank lines give
  // no bare prefix. For "a\r\nb" the pieces are "a", an empty one and "b".
  while (begin <= message.size()) {
    size_t end = message.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) end = message.size();
    if (end > begin) text += prefix + std::string(message.substr(begin, end - begin)) + "\n";
    begin = end + 1;
  }
  // The lines are gathered and written in one call, so that those of one message stay together.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

bool isErrorLine(std::string_view line) {
  constexpr std::string_view kError = "ERROR";
  constexpr std::string_view kNoErrors = "ERRORS=0";
  // The search goes on past a zero count: "ERRORS=0" alone is no error, "ERRORS=3" is one, and so
  // is "ERRORS=0, ERROR: x" through its second match.
  for (size_t at = line.find(kError); at != std::string_view::npos; at = line.find(kError, at + 1)) {
    const bool zero_count = line.compare(at, kNoErrors.size(), kNoErrors) == 0 &&
                            (at + kNoErrors.size() == line.size() ||
                             !std::isdigit(static_cast<unsigned char>(line[at + kNoErrors.size()])));
    if (!zero_count) return true;
  }
  return false;
}

std::vector<std::string> errorLinesAfter(const std::filesystem::path& file, std::uintmax_t offset) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  if (!in) return lines;
  // `offset` should be the start of a line, such as a file length noted earlier; past the end, the
  // first read fails and the list stays empty.
  in.seekg(static_cast<std::streamoff>(offset));
  for (std::string line; std::getline(in, line);) {
    // Log lines end in CR LF and getline removes just the LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (isErrorLine(line)) lines.push_back(line);
  }
  return lines;
}

}  // namespace servicelog
