/*
 * Runs a bench twice, at full size without latency and at a tenth of the size with it, and prints
 * the figures of both. The caller's measure function does the work; the results go to stdout and
 * the progress lines to stderr.
 */
#include "support/two_sizes.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <tuple>

#include "support/site_run.h"

namespace bench {

namespace {

// What every simulated service waits, for ours and the floor (or both floors) alike.
void noteLatency(RunFigures& run, std::chrono::milliseconds latency) {
  const std::string ms = std::to_string(latency.count());
  run.title += ", " + ms + " ms per request";
  // Looks at flush_floor, so it has to be called after the measuring has filled the figures.
  run.note = "Every simulated service waits " + ms + " ms before each answer, for ours and " +
             (run.flush_floor.empty() ? "the floor" : "the floors") +
             " alike (a smaller site: one request is then mostly that wait).";
}

}  // namespace

int runBothSizes(const std::string& what, int size, const MeasureRun& measure) {
  const char* latency_setting = std::getenv("QUENDRA_BENCH_LATENCY");
  // Just the exact text "0" turns the slow run off; unset or empty keeps it.
  const bool with_latency = latency_setting == nullptr || std::string(latency_setting) != "0";
  bool ok = true;
  // A size of 5 would give 0 for the tenth, hence the lower bound of 1.
  for (const auto& [run_size, latency, runs] :
       {std::tuple{size, std::chrono::milliseconds(0), repetitions(5)},
        std::tuple{std::max(1, size / 10), kSiteLatency, repetitions(3)}}) {
    if (latency.count() > 0 && !with_latency) continue;
    std::cerr << what << ", size " << run_size << ", " << latency.count() << " ms per request\n";
    RunFigures run = measure(run_size, latency, runs);
    if (latency.count() > 0) noteLatency(run, latency);
    writeRun(run, std::cout);
    for (const Usage& u : run.ours) ok = ok && u.exit_status == 0;
  }
  return ok ? 0 : 1;
}

}  // namespace bench
