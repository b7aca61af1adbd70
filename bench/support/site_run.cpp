#include "support/site_run.h"

#include <cstdlib>

#include "service/admin/status_report.h"

namespace bench {

std::string quendraBinary() {
  const char* override_path = std::getenv("QUENDRA_BENCH_BINARY");
  if (override_path != nullptr && *override_path != '\0') return override_path;
  return QUENDRA_BINARY;
}

size_t SiteRequests::bodyBytes() const {
  size_t bytes = 0;
  for (const auto* list : {&biostar, &skello, &vendor}) {
    for (const auto& r : *list) bytes += r.body.size();
  }
  return bytes;
}

SiteRequests recordedOf(testsupport::SiteFixture& site) {
  return SiteRequests{site.biostar().requests(), site.skello().requests(), site.vendor().requests()};
}

void clearRequests(testsupport::SiteFixture& site) {
  site.biostar().clearRequests();
  site.skello().clearRequests();
  site.vendor().clearRequests();
}

FloorResult floorOf(const Seeder& seed, const SiteRequests& recorded) {
  testsupport::SiteFixture fresh;
  seed(fresh);
  for (const std::string& session : headerValues(recorded.biostar, "bs-session-id"))
    fresh.biostar().addSession(session);
  const std::string bearer = "Bearer ";
  for (const std::string& auth : headerValues(recorded.skello, "Authorization")) {
    if (auth.rfind(bearer, 0) == 0) fresh.skello().addToken(auth.substr(bearer.size()));
  }
  std::vector<ReplayRequest> requests = replayOf(recorded.biostar, fresh.biostar().baseUrl());
  for (auto& r : replayOf(recorded.skello, fresh.skello().baseUrl())) requests.push_back(std::move(r));
  for (auto& r : replayOf(recorded.vendor, fresh.vendor().baseUrl())) requests.push_back(std::move(r));
  return runFloor(requests);
}

long logNumber(const testsupport::SiteFixture& site, const std::string& label) {
  long number = -1;
  for (const std::string& line : site.logLines()) {
    const size_t at = line.find(label);
    if (at == std::string::npos) continue;
    number = std::strtol(line.c_str() + at + label.size(), nullptr, 10);
  }
  return number;
}

std::vector<std::pair<std::string, std::string>> errorChecks(const testsupport::SiteFixture& site) {
  std::vector<std::pair<std::string, std::string>> checks;
  std::string first;
  int count = 0;
  for (const std::string& line : site.logLines()) {
    if (!statusreport::isErrorLine(line)) continue;
    if (count++ == 0) first = line;
  }
  checks.push_back({"log lines with ERROR", std::to_string(count)});
  if (count > 0) checks.push_back({"first of them", "`" + first + "`"});
  return checks;
}

}  // namespace bench
