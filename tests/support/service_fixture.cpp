/*
 * Sets up the surroundings of a service test: folders and zone first, then the application
 * identity, then a clock fixed at a known instant. The test moves time only through setNow, and
 * the log readers follow that same instant when they choose the day's file.
 */
#include "support/service_fixture.h"

#include <time.h>

#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "service/core/service_log.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"

namespace servicetest {

ServiceFixture::ServiceFixture()
    : home_(hive_.folder() / "home"),
      home_env_("BS2_QUENDRA_HOME", home_.string()),
      tz_env_("TZ", std::string("Europe/Madrid")) {
  // The C library rereads TZ here; the variable itself was set by tz_env_ in the initializer list.
  tzset();
  InitServiceAppIdentity();
  std::filesystem::create_directories(home_);
  setNow("2025-01-09T10:17:00+01:00");
}

ServiceFixture::~ServiceFixture() {
  qclock::setNowSource({});
  tzset();
}

void ServiceFixture::setNow(const std::string& iso) {
  now_ = isotime::parseOrThrow(iso);
  // The lambda captures a copy, so the process-wide clock source holds no pointer to the fixture.
  const isotime::TimePoint fixed = now_;
  qclock::setNowSource([fixed] { return fixed; });
}

std::string ServiceFixture::fileText(const std::string& name) const {
  std::ifstream in(logFolder() / name, std::ios::binary);
  if (!in) return "";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string ServiceFixture::todaysLog() const {
  // The name comes from now_, so after setNow moves to another day this reads that day's file.
  return fileText("log_" + servicelog::dayStamp(now_) + ".log");
}

std::vector<std::string> ServiceFixture::todaysLogLines() const {
  return testsupport::crlfLines(todaysLog());
}

void ServiceFixture::setInteger(const std::string& name, int value) {
  TAPIRegistry::SetInteger(appIdentity().config_folder, name, value);
}

void ServiceFixture::setString(const std::string& name, const std::string& value) {
  TAPIRegistry::SetString(appIdentity().config_folder, name, value);
}

void ServiceFixture::setBinary(const std::string& name, const std::vector<uint8_t>& bytes) {
  TAPIRegistry::Create(appIdentity().config_folder, true)->WriteBinary(name, bytes);
}

}  // namespace servicetest
