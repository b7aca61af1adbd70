// Whole-program runs: the built BS2_Quendra started with a temporary hive and service folder, its exit,
// its output and its log files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_hive.h"

namespace e2e {

// A temporary site: an empty hive ($BS2_QUENDRA_REGISTRY, also set in this process so tests read and write
// it), service folder ($BS2_QUENDRA_HOME) and the environment a program of the site runs with
// (BS2_QUENDRA_PAUSE_FACTOR=0).
class ServiceSite {
 public:
  ServiceSite();

  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& folder() const { return hive_.folder(); }
  std::vector<std::string> environment() const;

  // Configuration folder values.
  void setString(const std::string& name, const std::string& value);
  void setInteger(const std::string& name, int value);

  // Every log_*.log of logs/, joined in name (day) order.
  std::string logText() const;
  std::string fileText(const std::filesystem::path& path) const;

 private:
  testsupport::TempHive hive_;
  std::filesystem::path home_;
};

// A running program; killed (SIGKILL) and reaped when it goes without having ended.
class Program {
 public:
  Program(const std::string& binary, const std::vector<std::string>& args,
          const std::vector<std::string>& env, const std::filesystem::path& output_folder);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void signal(int signal_number);
  // The exit status once it ended (128 + signal when a signal ended it); nullopt when it is still
  // running after `limit`.
  std::optional<int> waitExit(std::chrono::seconds limit);
  std::string output() const;  // stdout and stderr

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_file_;
};

struct RunResult {
  int status = -1;
  std::string output;
};
// Runs the program to its end (at most `limit`; a program still running then counts as status -1).
RunResult run(const std::string& binary, const std::vector<std::string>& args, const ServiceSite& site,
              std::chrono::seconds limit = std::chrono::seconds(120));

// Polls `condition` every 100 ms until it holds or `limit` passes; its last answer.
bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit);

}  // namespace e2e
