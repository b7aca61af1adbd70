// TempHive: a fresh configuration hive in a temporary folder for one test ($BS2_QUENDRA_REGISTRY).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Points $BS2_QUENDRA_REGISTRY at registry.db and $BS2_QUENDRA_SECURITY_FILE at security-string
// (absent, so the built-in security string is in use) in a new temporary folder; restores both
// variables and removes the folder when it goes.
class TempHive {
 public:
  TempHive();
  ~TempHive();
  TempHive(const TempHive&) = delete;
  TempHive& operator=(const TempHive&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  std::string hivePath() const { return (folder_ / "registry.db").string(); }
  std::string securityFilePath() const { return (folder_ / "security-string").string(); }

 private:
  std::filesystem::path folder_;
  std::optional<std::string> old_registry_;
  std::optional<std::string> old_security_;
};

// Sets an environment variable for the life of the object and puts the old value back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// The lines of a text with CRLF line ends (the service's log files); a last line without its end counts.
std::vector<std::string> crlfLines(const std::string& text);

}  // namespace testsupport
