// Punch run: 3 selected devices with 3000 T&A events each from 500 users, collected and drained to Skello by
// one "refresh-punch" tick of the built BS2_Quendra, against the floor of the same requests.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <tuple>

#include "shared/foundation/settings_index.h"
#include "support/report.h"
#include "support/site_run.h"

namespace {

constexpr int kDevices = 3;
int kEventsPerDevice = 3000;  // a smaller number may be given on the command line (profiling)
constexpr int kUsers = 500;

std::string deviceId(int d) {
  return "54100000" + std::to_string(d + 1);
}

std::string userId(int u) {
  return std::to_string(1001 + u);
}

// "2025-01-06T07:05:00Z": day `day` after Monday 6 January 2025, minute `minute` of the UTC day.
std::string utc(int day, int minute) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "2025-01-%02dT%02d:%02d:00Z", 6 + day, minute / 60, minute % 60);
  return buffer;
}

// Each user badges at one device (user % 3) four times a working day: in, break start, break end, out
// (keys 1, 3, 3, 2), at times that differ from user to user; days follow until the device has 3000 events.
void seedPunchSite(testsupport::SiteFixture& site) {
  for (int d = 0; d < kDevices; ++d) {
    site.addDevice(deviceId(d), "Entrance " + std::to_string(d + 1), 1, 0, true, 4);
    site.mapKey(deviceId(d), 1, "in", "1");
    site.mapKey(deviceId(d), 2, "out", "1");
    site.mapKey(deviceId(d), 3, "break", "1");
    site.enableGroup("1", deviceId(d));
  }
  for (int u = 0; u < kUsers; ++u)
    site.addUser(userId(u), "Employee " + userId(u), "1", "e" + userId(u) + "@example.com", "Staff");
  std::vector<sim::Bs2Event> events;
  for (int d = 0; d < kDevices; ++d) {
    int count = 0;
    for (int day = 0; count < kEventsPerDevice; ++day) {
      for (int u = d; u < kUsers && count < kEventsPerDevice; u += kDevices) {
        const int in = 7 * 60 + u % 45, lunch = 11 * 60 + u % 60, out = 16 * 60 + u % 50;
        const std::pair<int, int> day_punches[] = {{in, 1}, {lunch, 3}, {lunch + 30, 3}, {out, 2}};
        for (const auto& [minute, key] : day_punches) {
          if (count == kEventsPerDevice) break;
          events.push_back(sim::bs2Event(utc(day, minute), deviceId(d), userId(u), key,
                                         testsupport::SiteFixture::kPunchEventType));
          ++count;
        }
      }
    }
  }
  site.biostar().addEvents(events);
}

// The events the run read: the numbers of its "#fitxades device \"<id>\": N" lines.
long eventsRead(const testsupport::SiteFixture& site) {
  long total = 0;
  for (const std::string& line : site.logLines()) {
    if (line.find("#fitxades device") == std::string::npos) continue;
    total += std::strtol(line.c_str() + line.rfind(": ") + 2, nullptr, 10);
  }
  return total;
}

// The checks of the first run of a scenario.
void punchChecks(testsupport::SiteFixture& site, const bench::SiteRequests& recorded,
                 bench::RunFigures& run) {
  run.checks.push_back({"events read (the \"#fitxades device\" lines)", std::to_string(eventsRead(site))});
  run.checks.push_back({"punches drained to Skello (OK= of the summary)",
                        std::to_string(bench::logNumber(site, "->punch's DDBB to API.Skello: OK="))});
  run.checks.push_back({"punches still queued", std::to_string(site.queuedPunches().size())});
  run.checks.push_back({"clock entries in Skello", std::to_string(site.skello().shiftCount())});
  for (auto& check : bench::errorChecks(site)) run.checks.push_back(std::move(check));
  run.checks.push_back(bench::requestSplit(recorded));
}

// The requests that post a punch to Skello: the store makes each drained punch durable after it.
bool postsPunch(const sim::RecordedRequest& request) {
  return request.method != "GET" && request.path.find("token") == std::string::npos;
}

bench::RunFigures measure(int events_per_device, std::chrono::milliseconds latency, int runs) {
  kEventsPerDevice = events_per_device;
  bench::RunFigures run;
  run.title = "Punch run: " + std::to_string(kDevices) + " devices × " + std::to_string(kEventsPerDevice) +
              " events of " + std::to_string(kUsers) + " users, collection and draining";
  if (latency.count() > 0) run.title += ", " + std::to_string(latency.count()) + " ms per request";
  run.command = "BS2_Quendra --run-once refresh-punch";
  if (latency.count() > 0) {
    run.note = "Every simulated service waits " + std::to_string(latency.count()) +
               " ms before each answer, for ours and the floors alike (a smaller site: one request is then "
               "mostly that wait).";
  }
  bench::Scenario scenario;
  scenario.seed = seedPunchSite;
  scenario.arguments = {"--run-once", "refresh-punch"};
  scenario.skello_flushes_after = postsPunch;
  scenario.latency = latency;
  scenario.checks = punchChecks;
  bench::runScenario(scenario, runs, run);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::atoi(argv[1]) : 3000;
  bool ok = true;
  for (const auto& [size, latency, runs] :
       {std::tuple{events, std::chrono::milliseconds(0), bench::repetitions(5)},
        std::tuple{std::max(1, events / 10), std::chrono::milliseconds(20), bench::repetitions(3)}}) {
    std::cerr << "punch run, " << size << " events per device, " << latency.count() << " ms per request\n";
    const bench::RunFigures run = measure(size, latency, runs);
    bench::writeRun(run, std::cout);
    for (const bench::Usage& u : run.ours) ok = ok && u.exit_status == 0;
  }
  return ok ? 0 : 1;
}
