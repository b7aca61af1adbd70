#include "service/punch/posting_note.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/file_access.h"

namespace postingnote {

namespace {

// The file: a first line naming the format, each of the punch's eight texts as its length in decimal, a
// colon and its bytes, then a last line with a checksum of everything before it. What follows that line is
// left over from a longer note and is not read.
const std::string kHeader = "posting-note 1\n";
constexpr size_t kMostRead = 1u << 20;

uint32_t checksum(const char* data, size_t size) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 16777619u;
  }
  return hash;
}

std::string endLine(const std::string& before) {
  char line[32];
  std::snprintf(line, sizeof line, "end %08x\n", checksum(before.data(), before.size()));
  return line;
}

std::string noteText(const QueuedPunch& p) {
  std::string text = kHeader;
  for (const std::string* field : {&p.user_id, &p.user_name, &p.user_email, &p.tnakey, &p.datetime,
                                   &p.user_group_id, &p.user_title, &p.device_id})
    text += std::to_string(field->size()) + ":" + *field + "\n";
  return text + endLine(text);
}

// One text of the note at `at`, which moves past it; false when the note is cut short there.
bool readField(const std::string& text, size_t& at, std::string& field) {
  const size_t colon = text.find(':', at);
  if (colon == std::string::npos || colon == at || colon - at > 9) return false;
  size_t size = 0;
  for (size_t i = at; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    size = size * 10 + static_cast<size_t>(text[i] - '0');
  }
  if (colon + 1 + size + 1 > text.size() || text[colon + 1 + size] != '\n') return false;
  field = text.substr(colon + 1, size);
  at = colon + 1 + size + 1;
  return true;
}

std::optional<QueuedPunch> parse(const std::string& text) {
  if (text.compare(0, kHeader.size(), kHeader) != 0) return std::nullopt;
  QueuedPunch punch;
  std::string* fields[8] = {&punch.user_id,  &punch.user_name,     &punch.user_email, &punch.tnakey,
                            &punch.datetime, &punch.user_group_id, &punch.user_title, &punch.device_id};
  size_t at = kHeader.size();
  for (std::string* field : fields) {
    if (!readField(text, at, *field)) return std::nullopt;
  }
  const std::string end = endLine(text.substr(0, at));
  if (text.compare(at, end.size(), end) != 0) return std::nullopt;
  return punch;
}

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (off_t offset = 0; text.size() < kMostRead;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return text;
}

[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw std::runtime_error("cannot " + what + " the note of the punch being posted, " + path + ": " +
                           std::strerror(errno));
}

}  // namespace

std::string pathOf(const std::string& store_file) {
  return store_file + "-posting";
}

NoteFile::~NoteFile() {
  close();
}

void NoteFile::open(const std::string& store_file) {
  close();
  path_ = pathOf(store_file);
  // It names an employee and a clock time, as the store does: the store's mode.
  fd_ = fileaccess::openCreating(path_, O_RDWR | O_CLOEXEC, fileaccess::kDataFileMode);
  if (fd_ < 0) fail("open", path_);
}

void NoteFile::openCopyOf(const std::string& store_file) {
  close();
  path_ = pathOf(store_file);
  held_ = readFile(path_);
  in_memory_ = true;
}

void NoteFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  in_memory_ = false;
  held_.reset();
}

void NoteFile::write(const QueuedPunch& punch) {
  if (in_memory_) {
    held_ = punch;
    return;
  }
  const std::string text = noteText(punch);
  if (fd_ < 0) throw std::runtime_error("the note of the punch being posted is not open");
  if (::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) fail("write", path_);
}

void NoteFile::clear() {
  if (in_memory_) {
    held_.reset();
    return;
  }
  if (fd_ < 0) return;
  if (::ftruncate(fd_, 0) != 0) fail("clear", path_);
}

std::optional<QueuedPunch> NoteFile::read() const {
  if (in_memory_) return held_;
  if (fd_ < 0) return std::nullopt;
  return parse(readAll(fd_));
}

std::optional<QueuedPunch> readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<QueuedPunch> punch = parse(readAll(fd));
  ::close(fd);
  return punch;
}

}  // namespace postingnote
