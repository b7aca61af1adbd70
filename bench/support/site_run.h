// A run of the built BS2_Quendra against a simulated site, and its floor against a fresh copy of that site.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/floor.h"
#include "support/measure.h"
#include "support/report.h"
#include "support/site_fixture.h"

namespace bench {

// The path of the BS2_Quendra program built with this tree.
std::string quendraBinary();

// What the three simulated services received.
struct SiteRequests {
  std::vector<sim::RecordedRequest> biostar, skello, vendor;
  size_t count() const { return biostar.size() + skello.size() + vendor.size(); }
  size_t bodyBytes() const;
};

SiteRequests recordedOf(testsupport::SiteFixture& site);
void clearRequests(testsupport::SiteFixture& site);
// The requests of several ticks, one after the other.
SiteRequests joinedOf(const std::vector<SiteRequests>& ticks);

using Seeder = std::function<void(testsupport::SiteFixture&)>;

// Seeds a fresh site with `seed`, lets it accept the BioStar 2 sessions and Skello tokens the recorded
// requests carry, probes the flush latency of its folder and sends those requests again with a bare
// libcurl loop. With `skello_flushes_after`, the Skello requests it marks are followed by a flush (see
// runFloor).
FloorResult floorOf(const Seeder& seed, const SiteRequests& recorded,
                    const std::function<bool(const sim::RecordedRequest&)>& skello_flushes_after = {});

// One scenario measured several times, ours and its floors alternately: each time a freshly seeded site,
// a flush probe of its folder, our run (one or more ticks of the program, see `progress`), its verdict,
// then the floor on a fresh copy and, when `flushes_after` is set, the floor with a flush after each
// request it marks, each with a flush probe of its own folder. `latency` delays every answer
// of the three simulated services (ours and the floors).
struct Scenario {
  Seeder seed;
  std::vector<std::string> arguments;  // of BS2_Quendra
  std::function<bool(const sim::RecordedRequest&)> skello_flushes_after;
  std::chrono::milliseconds latency{0};
  // Adds the checks of the first run to the figures (called while its site still exists).
  std::function<void(testsupport::SiteFixture&, const SiteRequests&, RunFigures&)> checks;
  // What a run left undone ("" when it did all it should), asked after every run while its site exists.
  std::function<std::string(testsupport::SiteFixture&)> verdict;
  // When set, our program runs again as long as each tick raises `progress` of the site and it is still
  // below `work` (a tick reads a limited batch of events per device); the run's figures are the sum of its
  // ticks (peak RSS: the highest). Unset: one tick.
  std::function<long(const testsupport::SiteFixture&)> progress;
  long work = 0;
  // The requests the run needs, picked from what each tick of ours sent (a request of ours that was not
  // needed is left out, so that it shows in the ratio); the floors send these. Unset: all of ours.
  std::function<SiteRequests(const std::vector<SiteRequests>& ticks)> needed;
};

// The repetitions: $QUENDRA_BENCH_RUNS when set, else `default_runs`.
int repetitions(int default_runs);

void runScenario(const Scenario& scenario, int runs, RunFigures& figures);

// "requests: BioStar 2 / Skello / vendor" of what the services received.
std::pair<std::string, std::string> requestSplit(const SiteRequests& recorded);

// The sum over the site's log lines holding `label` of the number that follows it or, with a `separator`,
// the number after the last `separator` that follows it ("#fitxades device \"", ": "); 0 when none.
long logTotal(const testsupport::SiteFixture& site, const std::string& label,
              const std::string& separator = "");

// The number of error lines of the log, as BS2_Quendra status counts them.
int errorLineCount(const testsupport::SiteFixture& site);

// That number and, when there are any, the first of them (as a check of a run).
std::vector<std::pair<std::string, std::string>> errorChecks(const testsupport::SiteFixture& site);

}  // namespace bench
