#include "support/site_run.h"

#include <cstdlib>
#include <iostream>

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

FloorResult floorOf(const Seeder& seed, const SiteRequests& recorded,
                    const std::function<bool(const sim::RecordedRequest&)>& skello_flushes_after) {
  testsupport::SiteFixture fresh;
  seed(fresh);
  for (const std::string& session : headerValues(recorded.biostar, "bs-session-id"))
    fresh.biostar().addSession(session);
  const std::string bearer = "Bearer ";
  for (const std::string& auth : headerValues(recorded.skello, "Authorization")) {
    if (auth.rfind(bearer, 0) == 0) fresh.skello().addToken(auth.substr(bearer.size()));
  }
  std::vector<ReplayRequest> requests = replayOf(recorded.biostar, fresh.biostar().baseUrl());
  std::vector<ReplayRequest> skello = replayOf(recorded.skello, fresh.skello().baseUrl());
  for (size_t i = 0; i < skello.size(); ++i) {
    skello[i].flush_after = skello_flushes_after && skello_flushes_after(recorded.skello[i]);
    requests.push_back(std::move(skello[i]));
  }
  for (auto& r : replayOf(recorded.vendor, fresh.vendor().baseUrl())) requests.push_back(std::move(r));
  return runFloor(requests, skello_flushes_after ? (fresh.home() / "flush_floor.log").string() : "");
}

namespace {

// The seeding of the scenario, and the latency on every service.
Seeder withLatency(const Scenario& scenario) {
  return [&scenario](testsupport::SiteFixture& site) {
    scenario.seed(site);
    if (scenario.latency.count() == 0) return;
    sim::Fault delay;
    delay.delay = scenario.latency;
    site.biostar().addFault(delay);
    site.skello().addFault(delay);
    site.vendor().addFault(delay);
  };
}

}  // namespace

int repetitions(int default_runs) {
  const char* text = std::getenv("QUENDRA_BENCH_RUNS");
  const int runs = text != nullptr ? std::atoi(text) : 0;
  return runs > 0 ? runs : default_runs;
}

void runScenario(const Scenario& scenario, int runs, RunFigures& figures) {
  const Seeder seed = withLatency(scenario);
  for (int i = 0; i < runs; ++i) {
    SiteRequests recorded;
    {
      testsupport::SiteFixture site;
      seed(site);
      clearRequests(site);
      figures.flush_probe_ms.push_back(flushLatencyMs(site.home().string()));
      std::vector<std::string> argv = {quendraBinary()};
      argv.insert(argv.end(), scenario.arguments.begin(), scenario.arguments.end());
      figures.ours.push_back(runMeasured(argv));
      recorded = recordedOf(site);
      if (i == 0) {
        figures.our_requests = recorded.count();
        figures.our_bytes_sent = recorded.bodyBytes();
        if (scenario.checks) scenario.checks(site, recorded, figures);
      }
    }
    figures.floor.push_back(floorOf(seed, recorded));
    if (scenario.skello_flushes_after)
      figures.flush_floor.push_back(floorOf(seed, recorded, scenario.skello_flushes_after));
    std::cerr << "  run " << i + 1 << " of " << runs << ": ours " << figures.ours.back().wall_s
              << " s, floor " << figures.floor.back().usage.wall_s << " s\n";
  }
}

std::pair<std::string, std::string> requestSplit(const SiteRequests& recorded) {
  return {"requests: BioStar 2 / Skello / vendor", std::to_string(recorded.biostar.size()) + " / " +
                                                       std::to_string(recorded.skello.size()) + " / " +
                                                       std::to_string(recorded.vendor.size())};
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
