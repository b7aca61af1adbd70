#include "support/punch_site.h"

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bench {

namespace {

const char* const kDrainedLabel = "->punch's DDBB to API.Skello: OK=";
const char* const kReadLabel = "#fitxades device \"";

std::string deviceId(int d) {
  return "54100000" + std::to_string(d + 1);
}

std::string userId(int u) {
  return std::to_string(1001 + u);
}

// "2025-01-06T07:05:00Z": day `day` after Monday 6 January 2025 (any number of days), minute `minute` of
// the UTC day.
std::string utc(int day, int minute) {
  using namespace std::chrono;
  const year_month_day date{sys_days{year{2025} / January / 6} + days{day}};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:00Z", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), minute / 60,
                minute % 60);
  return buffer;
}

// Each user badges at one device (user % devices) four times a day: in, break start, break end, out (keys
// 1, 3, 3, 2), at times that differ from user to user; days follow until each device has its events.
void seedPunchSite(testsupport::SiteFixture& site, int devices, int events_per_device) {
  for (int d = 0; d < devices; ++d) {
    site.addDevice(deviceId(d), "Entrance " + std::to_string(d + 1), 1, 0, true, 4);
    site.mapKey(deviceId(d), 1, "in", "1");
    site.mapKey(deviceId(d), 2, "out", "1");
    site.mapKey(deviceId(d), 3, "break", "1");
    site.enableGroup("1", deviceId(d));
  }
  for (int u = 0; u < kPunchUsers; ++u)
    site.addUser(userId(u), "Employee " + userId(u), "1", "e" + userId(u) + "@example.com", "Staff");
  std::vector<sim::Bs2Event> events;
  for (int d = 0; d < devices; ++d) {
    int count = 0;
    for (int day = 0; count < events_per_device; ++day) {
      for (int u = d; u < kPunchUsers && count < events_per_device; u += devices) {
        const int in = 7 * 60 + u % 45, lunch = 11 * 60 + u % 60, out = 16 * 60 + u % 50;
        const std::pair<int, int> day_punches[] = {{in, 1}, {lunch, 3}, {lunch + 30, 3}, {out, 2}};
        for (const auto& [minute, key] : day_punches) {
          if (count == events_per_device) break;
          events.push_back(sim::bs2Event(utc(day, minute), deviceId(d), userId(u), key,
                                         testsupport::SiteFixture::kPunchEventType));
          ++count;
        }
      }
    }
  }
  site.biostar().addEvents(events);
}

// The events read so far: the sum of the "#fitxades device \"<id>\": N" lines of every tick.
long eventsRead(const testsupport::SiteFixture& site) {
  return logTotal(site, kReadLabel, ": ");
}

void punchChecks(testsupport::SiteFixture& site, const SiteRequests& recorded, RunFigures& run) {
  run.checks.push_back({"events read (the \"#fitxades device\" lines)", std::to_string(eventsRead(site))});
  run.checks.push_back(
      {"punches drained to Skello (OK= of the summaries)", std::to_string(logTotal(site, kDrainedLabel))});
  run.checks.push_back({"punches still queued", std::to_string(site.queuedPunches().size())});
  run.checks.push_back({"clock entries in Skello", std::to_string(site.skello().shiftCount())});
  for (auto& check : errorChecks(site)) run.checks.push_back(std::move(check));
  run.checks.push_back(requestSplit(recorded));
}

// What a run left undone: every seeded event read and drained, none queued, no ERROR line.
std::string punchVerdict(testsupport::SiteFixture& site, long punches) {
  std::vector<std::string> wrong;
  const long read = eventsRead(site), drained = logTotal(site, kDrainedLabel);
  const size_t queued = site.queuedPunches().size();
  const int errors = errorLineCount(site);
  // A full read leaves the events of its last instant to the next tick, which reads them again: the
  // "#fitxades" lines may count a few events twice, never fewer than were seeded.
  if (read < punches)
    wrong.push_back(std::to_string(read) + " of " + std::to_string(punches) + " events read");
  if (drained != punches) wrong.push_back(std::to_string(drained) + " punches drained");
  if (queued != 0) wrong.push_back(std::to_string(queued) + " still queued");
  if (errors != 0) wrong.push_back(std::to_string(errors) + " ERROR lines");
  return joined(wrong);
}

// The requests that post a punch to Skello: the store makes each drained punch durable after it.
bool postsPunch(const sim::RecordedRequest& request) {
  return request.method != "GET" && request.path.find("token") == std::string::npos;
}

bool isUserRead(const sim::RecordedRequest& r) {
  return r.method == "GET" && r.path.rfind("/api/users/", 0) == 0;
}

// What a tick of the punch job needs of BioStar 2: one login, one device list, each events search (one
// per batch of a device), one read of each distinct user of the events read.
std::vector<sim::RecordedRequest> neededOfBiostar(const std::vector<sim::RecordedRequest>& tick) {
  std::vector<sim::RecordedRequest> needed;
  std::set<std::string> users;
  bool login = false, devices = false;
  for (const sim::RecordedRequest& r : tick) {
    bool keep = false;
    if (r.method == "POST" && r.path == "/api/login") {
      keep = !login;
      login = true;
    } else if (r.method == "GET" && r.path == "/api/devices") {
      keep = !devices;
      devices = true;
    } else if (r.method == "POST" && r.path == "/api/events/search") {
      keep = true;
    } else if (isUserRead(r)) {
      keep = users.insert(r.path).second;
    }
    if (keep) needed.push_back(r);
  }
  return needed;
}

// Of Skello: one clock call per punch (the same call twice is one punch posted twice) and one token fetch
// per tick when ours fetched one; of the vendor service: every call (the keep-alives, the e-mails).
SiteRequests neededOfTick(const SiteRequests& tick, std::set<std::string>& clock_calls) {
  SiteRequests needed;
  needed.biostar = neededOfBiostar(tick.biostar);
  bool token = false;
  for (const sim::RecordedRequest& r : tick.skello) {
    bool keep = false;
    if (r.path.find("jwt_token") != std::string::npos) {
      keep = !token;
      token = true;
    } else if (postsPunch(r)) {
      keep = clock_calls.insert(r.method + " " + r.path + "?" + r.query + "\n" + r.body).second;
    }
    if (keep) needed.skello.push_back(r);
  }
  needed.vendor = tick.vendor;
  return needed;
}

SiteRequests neededPunchRequests(const std::vector<SiteRequests>& ticks) {
  std::vector<SiteRequests> needed;
  std::set<std::string> clock_calls;
  for (const SiteRequests& tick : ticks) needed.push_back(neededOfTick(tick, clock_calls));
  return joinedOf(needed);
}

}  // namespace

Scenario punchScenario(int events_per_device, std::chrono::milliseconds latency, int devices) {
  const long punches = static_cast<long>(devices) * events_per_device;
  Scenario scenario;
  scenario.seed = [devices, events_per_device](testsupport::SiteFixture& site) {
    seedPunchSite(site, devices, events_per_device);
  };
  scenario.arguments = {"--run-once", "refresh-punch"};
  scenario.skello_flushes_after = postsPunch;
  scenario.latency = latency;
  scenario.checks = punchChecks;
  scenario.verdict = [punches](testsupport::SiteFixture& site) { return punchVerdict(site, punches); };
  scenario.progress = [](const testsupport::SiteFixture& site) { return logTotal(site, kDrainedLabel); };
  scenario.work = punches;
  scenario.needed = neededPunchRequests;
  return scenario;
}

}  // namespace bench
