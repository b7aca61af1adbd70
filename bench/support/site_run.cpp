/*
 * Measures the program against a simulated site, then times a replay of its requests as the floor.
 * runScenario drives a repetition: it seeds a site, runs the program tick by tick and hands the
 * needed requests to floorOf, which sends them to a second site made by the same seeder. The
 * recorded requests link the two halves: they are taken from the services after a tick and the
 * services' lists are then cleared, so that a tick's entry holds its own requests. The log helpers
 * at the end turn the site's log lines into sums and error checks.
 */
#include "support/site_run.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "service/admin/status_report.h"

namespace bench {

std::string quendraBinary() {
  const char* override_path = std::getenv("QUENDRA_BENCH_BINARY");
  // An empty variable counts as unset, so it cannot yield an empty program name.
  if (override_path != nullptr && *override_path != '\0') return override_path;
  return QUENDRA_BINARY;
}

size_t SiteRequests::bodyBytes() const {
  size_t bytes = 0;
  // The list holds pointers, since an initializer list of the vectors themselves would copy them
  // with their bodies.
  for (const auto* list : {&biostar, &skello, &vendor}) {
    for (const auto& r : *list) bytes += r.body.size();
  }
  return bytes;
}

SiteRequests recordedOf(testsupport::SiteFixture& site) {
  // The result owns its vectors, so it stays usable after clearRequests and after the site is
  // gone.
  return SiteRequests{site.biostar().requests(), site.skello().requests(), site.vendor().requests()};
}

void clearRequests(testsupport::SiteFixture& site) {
  site.biostar().clearRequests();
  site.skello().clearRequests();
  site.vendor().clearRequests();
}

SiteRequests joinedOf(const std::vector<SiteRequests>& ticks) {
  SiteRequests all;
  for (const SiteRequests& tick : ticks) {
    // Tick order is kept within a service; the order in which requests to different services
    // alternated is not.
    all.biostar.insert(all.biostar.end(), tick.biostar.begin(), tick.biostar.end());
    all.skello.insert(all.skello.end(), tick.skello.begin(), tick.skello.end());
    all.vendor.insert(all.vendor.end(), tick.vendor.begin(), tick.vendor.end());
  }
  return all;
}

FloorResult floorOf(const Seeder& seed, const SiteRequests& recorded,
                    const std::function<bool(const sim::RecordedRequest&)>& skello_flushes_after) {
  testsupport::SiteFixture fresh;
  seed(fresh);
  // The recorded requests carry sessions and tokens of the measured site, which a fresh one does
  // not know. They have to be registered before the replay starts.
  for (const std::string& session : headerValues(recorded.biostar, "bs-session-id"))
    fresh.biostar().addSession(session);
  const std::string bearer = "Bearer ";
  for (const std::string& auth : headerValues(recorded.skello, "Authorization")) {
    // rfind from position 0 is a starts-with test: "Bearer abc" registers "abc", and a header of
    // another scheme is passed over.
    if (auth.rfind(bearer, 0) == 0) fresh.skello().addToken(auth.substr(bearer.size()));
  }
  std::vector<ReplayRequest> requests = replayOf(recorded.biostar, fresh.biostar().baseUrl());
  std::vector<ReplayRequest> skello = replayOf(recorded.skello, fresh.skello().baseUrl());
  // The replay goes service by service: BioStar, Skello, vendor. Index i pairs a replay request
  // with its recorded one, so replayOf has to keep the number and order of the requests.
  for (size_t i = 0; i < skello.size(); ++i) {
    // The function is tested before the call because calling an empty std::function throws;
    // without one no Skello request is marked.
    skello[i].flush_after = skello_flushes_after && skello_flushes_after(recorded.skello[i]);
    requests.push_back(std::move(skello[i]));
  }
  for (auto& r : replayOf(recorded.vendor, fresh.vendor().baseUrl())) requests.push_back(std::move(r));
  // Probed before the replay, on the folder that the flush log would also go to; stored afterwards
  // because runFloor returns a whole new result.
  const double probe = flushLatencyMs(fresh.home().string());
  FloorResult result =
      runFloor(requests, skello_flushes_after ? (fresh.home() / "flush_floor.log").string() : "");
  result.flush_probe_ms = probe;
  return result;
}

namespace {

// The seeding of the scenario, and the latency on every service.
Seeder withLatency(const Scenario& scenario) {
  // The lambda keeps a reference to the scenario, so the seeder must not outlive it. In
  // runScenario both last for the whole call.
  return [&scenario](testsupport::SiteFixture& site) {
    scenario.seed(site);
    if (scenario.latency.count() == 0) return;
    // Added after the scenario's seeding, so the seeder runs before this delay is in place.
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
  // atoi gives 0 for text without a leading number, so "abc", "0" and "-3" all lead to the
  // default, while "7x" counts as 7.
  const int runs = text != nullptr ? std::atoi(text) : 0;
  return runs > 0 ? runs : default_runs;
}

namespace {

// Our program on the seeded site, once or, with `progress`, tick after tick while each tick makes progress
// and the work is not done (the last tick's exit status; the ticks' times added, their peaks' highest).
// What the simulated services received is kept tick by tick in `requests`.
Usage runTicks(const Scenario& scenario, testsupport::SiteFixture& site,
               std::vector<SiteRequests>& requests) {
  std::vector<std::string> argv = {quendraBinary()};
  argv.insert(argv.end(), scenario.arguments.begin(), scenario.arguments.end());
  // Has to run right after a tick. Without the clearing, the next entry would repeat the earlier
  // requests and joinedOf would count them twice.
  auto tickRequests = [&] {
    requests.push_back(recordedOf(site));
    clearRequests(site);
  };
  Usage total = runMeasured(argv);
  tickRequests();
  if (!scenario.progress) return total;
  // With work 250 and progress 100, 200, 250 after successive ticks, the loop adds two ticks to
  // the first and stops at 250. A tick that leaves progress unchanged ends it too, so a stuck
  // program cannot loop forever.
  for (long before = 0, done = scenario.progress(site);
       total.exit_status == 0 && done < scenario.work && done > before;
       before = done, done = scenario.progress(site)) {
    const Usage tick = runMeasured(argv);
    tickRequests();
    total.wall_s += tick.wall_s;
    total.user_s += tick.user_s;
    total.sys_s += tick.sys_s;
    total.peak_rss_kib = std::max(total.peak_rss_kib, tick.peak_rss_kib);
    // A status other than 0 ends the loop, so a later tick cannot hide a failure.
    total.exit_status = tick.exit_status;
  }
  return total;
}

// The verdict is asked even after a bad exit status, so that both reasons can be reported
// together. runScenario prints FAILED when the text is not empty.
std::string failureOf(const Scenario& scenario, testsupport::SiteFixture& site, const Usage& ours) {
  std::vector<std::string> wrong;
  if (ours.exit_status != 0) wrong.push_back("exit status " + std::to_string(ours.exit_status));
  if (scenario.verdict) {
    const std::string verdict = scenario.verdict(site);
    if (!verdict.empty()) wrong.push_back(verdict);
  }
  return joined(wrong);
}

}  // namespace

void runScenario(const Scenario& scenario, int runs, RunFigures& figures) {
  const Seeder seed = withLatency(scenario);
  for (int i = 0; i < runs; ++i) {
    // Declared outside the block because the floors need it after the measured site has been
    // destroyed.
    SiteRequests needed;
    {
      testsupport::SiteFixture site;
      seed(site);
      // Drops whatever the seeding itself sent, which would otherwise count as requests of the
      // first tick.
      clearRequests(site);
      figures.flush_probe_ms.push_back(flushLatencyMs(site.home().string()));
      std::vector<SiteRequests> ticks;
      figures.ours.push_back(runTicks(scenario, site, ticks));
      figures.ticks.push_back(static_cast<int>(ticks.size()));
      // Reads the usage pushed just above, and needs the site as the run left it.
      figures.failures.push_back(failureOf(scenario, site, figures.ours.back()));
      const SiteRequests recorded = joinedOf(ticks);
      needed = scenario.needed ? scenario.needed(ticks) : recorded;
      figures.our_request_counts.push_back(recorded.count());
      figures.needed_request_counts.push_back(needed.count());
      // The totals and checks of the report come from the first run; later runs add to the per-run
      // lists.
      if (i == 0) {
        figures.our_requests = recorded.count();
        figures.our_bytes_sent = recorded.bodyBytes();
        figures.needed_picked = static_cast<bool>(scenario.needed);
        if (scenario.checks) scenario.checks(site, recorded, figures);
      }
    }
    // Both floors replay the same needed requests, each on its own fresh site, so neither sees
    // what our run or the other floor changed.
    figures.floor.push_back(floorOf(seed, needed));
    if (scenario.skello_flushes_after)
      figures.flush_floor.push_back(floorOf(seed, needed, scenario.skello_flushes_after));
    const Usage& ours = figures.ours.back();
    std::cerr << "  run " << i + 1 << " of " << runs << ": ours " << ours.wall_s << " s in "
              << figures.ticks.back() << (figures.ticks.back() == 1 ? " tick" : " ticks") << " (CPU "
              << ours.cpu_s() << " s, peak " << mibText(ours.peak_rss_kib) << ", "
              << figures.our_request_counts.back() << " requests, " << figures.needed_request_counts.back()
              << " needed), floor " << figures.floor.back().usage.wall_s << " s"
              << (figures.failures.back().empty() ? "" : ", FAILED: " + figures.failures.back()) << "\n";
  }
}

std::pair<std::string, std::string> requestSplit(const SiteRequests& recorded) {
  return {"requests: BioStar 2 / Skello / vendor", std::to_string(recorded.biostar.size()) + " / " +
                                                       std::to_string(recorded.skello.size()) + " / " +
                                                       std::to_string(recorded.vendor.size())};
}

// Takes the first `label` of a line and, with a separator, the last separator of that line. With
// label "#fitxades device \"" and separator ": ", the line `#fitxades device "A: 1": 25` adds 25,
// because the ": " inside the device name is not the last one.
long logTotal(const testsupport::SiteFixture& site, const std::string& label, const std::string& separator) {
  long total = 0;
  for (const std::string& line : site.logLines()) {
    const size_t at = line.find(label);
    if (at == std::string::npos) continue;
    size_t number = at + label.size();
    if (!separator.empty()) {
      const size_t last = line.rfind(separator);
      // A last separator that starts before the label's end belongs to the text in front, so the
      // line adds nothing.
      if (last == std::string::npos || last < number) continue;
      number = last + separator.size();
    }
    // strtol skips leading blanks, stops at the first character that is no digit, and adds 0 when
    // no number is there.
    total += std::strtol(line.c_str() + number, nullptr, 10);
  }
  return total;
}

namespace {

// The number of error lines of the log and the first of them.
std::pair<int, std::string> errorLines(const testsupport::SiteFixture& site) {
  std::pair<int, std::string> found{0, ""};
  for (const std::string& line : site.logLines()) {
    if (!statusreport::isErrorLine(line)) continue;
    // The old count is compared, so the text is stored for the first match while later ones are
    // just counted.
    if (found.first++ == 0) found.second = line;
  }
  return found;
}

}  // namespace

int errorLineCount(const testsupport::SiteFixture& site) {
  return errorLines(site).first;
}

std::vector<std::pair<std::string, std::string>> errorChecks(const testsupport::SiteFixture& site) {
  std::vector<std::pair<std::string, std::string>> checks;
  const auto [count, first] = errorLines(site);
  checks.push_back({"log lines with ERROR", std::to_string(count)});
  if (count > 0) checks.push_back({"first of them", "`" + first + "`"});
  return checks;
}

}  // namespace bench
