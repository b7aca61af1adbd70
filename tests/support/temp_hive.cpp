/*
 * Isolates a test from the machine's configuration by redirecting environment variables into a new
 * folder. Each object saves the old value when it is built and restores it when destroyed, so
 * nested objects must end in reverse order.
 */
#include "support/temp_hive.h"

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

namespace {

std::optional<std::string> getEnv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

// An absent value unsets the variable, which differs from setting it to an empty string.
void putEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

std::filesystem::path makeTempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quendra-hive-XXXXXX").string();
  // mkdtemp replaces the X characters in the buffer itself, so pattern then holds the real folder
  // name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  return pattern;
}

}  // namespace

TempHive::TempHive()
    : folder_(makeTempFolder()),
      old_registry_(getEnv("BS2_QUENDRA_REGISTRY")),
      old_security_(getEnv("BS2_QUENDRA_SECURITY_FILE")) {
  putEnv("BS2_QUENDRA_REGISTRY", hivePath());
  putEnv("BS2_QUENDRA_SECURITY_FILE", securityFilePath());
}

TempHive::~TempHive() {
  putEnv("BS2_QUENDRA_REGISTRY", old_registry_);
  putEnv("BS2_QUENDRA_SECURITY_FILE", old_security_);
  // With the error code a failed removal can't throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), old_(getEnv(name_.c_str())) {
  putEnv(name_, value);
}

ScopedEnv::~ScopedEnv() {
  putEnv(name_, old_);
}

// "a\r\nb" gives a and b, and "a\r\n" gives just a. An empty line in between is kept, and a lone
// \n stays inside its line.
std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace testsupport
