#include "support/two_sizes.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <tuple>

#include "support/site_run.h"

namespace bench {

int runBothSizes(const std::string& what, int size, const MeasureRun& measure) {
  const char* latency_setting = std::getenv("QUENDRA_BENCH_LATENCY");
  const bool with_latency = latency_setting == nullptr || std::string(latency_setting) != "0";
  bool ok = true;
  for (const auto& [run_size, latency, runs] :
       {std::tuple{size, std::chrono::milliseconds(0), repetitions(5)},
        std::tuple{std::max(1, size / 10), kSiteLatency, repetitions(3)}}) {
    if (latency.count() > 0 && !with_latency) continue;
    std::cerr << what << ", size " << run_size << ", " << latency.count() << " ms per request\n";
    const RunFigures run = measure(run_size, latency, runs);
    writeRun(run, std::cout);
    for (const Usage& u : run.ours) ok = ok && u.exit_status == 0;
  }
  return ok ? 0 : 1;
}

std::string latencyNote(std::chrono::milliseconds latency, const std::string& floors) {
  return "Every simulated service waits " + std::to_string(latency.count()) +
         " ms before each answer, for ours and " + floors +
         " alike (a smaller site: one request is then mostly that wait).";
}

}  // namespace bench
