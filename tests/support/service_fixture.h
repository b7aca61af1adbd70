// ServiceFixture: a temporary hive and service folder, a fixed zone and a settable clock for service tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/iso_time.h"
#include "support/temp_hive.h"

namespace servicetest {

class ServiceFixture : public ::testing::Test {
 protected:
  ServiceFixture();
  ~ServiceFixture() override;

  // Fixes "now" at an ISO 8601 instant ("2025-01-09T10:17:00+01:00").
  void setNow(const std::string& iso);
  isotime::TimePoint now() const { return now_; }

  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path logFolder() const { return home_ / "logs"; }
  // The bytes of logs/<name>, "" when the file does not exist.
  std::string fileText(const std::string& name) const;
  // The log file of the current "now" day.
  std::string todaysLog() const;
  // The lines of todaysLog() split at CR LF (a last empty piece after the final CR LF is dropped).
  std::vector<std::string> todaysLogLines() const;

  // Configuration folder writes.
  void setInteger(const std::string& name, int value);
  void setString(const std::string& name, const std::string& value);
  void setBinary(const std::string& name, const std::vector<uint8_t>& bytes);

 private:
  testsupport::TempHive hive_;
  std::filesystem::path home_;
  testsupport::ScopedEnv home_env_;
  testsupport::ScopedEnv tz_env_;
  isotime::TimePoint now_{};
};

}  // namespace servicetest
