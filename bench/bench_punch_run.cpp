// Punch run: 3 selected devices with 3000 T&A events each from 500 users, collected and drained to Skello by
// one "refresh-punch" tick of the built BS2_Quendra, against the floor of the requests the run needs.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <tuple>

#include "support/punch_site.h"
#include "support/report.h"

namespace {

bench::RunFigures measure(int events_per_device, std::chrono::milliseconds latency, int runs) {
  bench::RunFigures run;
  run.title = "Punch run: " + std::to_string(bench::kPunchDevices) + " devices × " +
              std::to_string(events_per_device) + " events of " + std::to_string(bench::kPunchUsers) +
              " users, collection and draining";
  if (latency.count() > 0) run.title += ", " + std::to_string(latency.count()) + " ms per request";
  run.command = "BS2_Quendra --run-once refresh-punch";
  bench::Scenario scenario = bench::punchScenario(events_per_device, latency);
  if (latency.count() > 0) {
    run.note = "Every simulated service waits " + std::to_string(latency.count()) +
               " ms before each answer, for ours and the floors alike (a smaller site: one request is then "
               "mostly that wait).";
  }
  bench::runScenario(scenario, runs, run);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::atoi(argv[1]) : 3000;  // a smaller number for profiling
  // QUENDRA_BENCH_LATENCY=0 leaves out the run with 20 ms per request (quicker rounds while profiling).
  const char* latency_setting = std::getenv("QUENDRA_BENCH_LATENCY");
  const bool with_latency = latency_setting == nullptr || std::string(latency_setting) != "0";
  bool ok = true;
  for (const auto& [size, latency, runs] :
       {std::tuple{events, std::chrono::milliseconds(0), bench::repetitions(5)},
        std::tuple{std::max(1, events / 10), std::chrono::milliseconds(20), bench::repetitions(3)}}) {
    if (latency.count() > 0 && !with_latency) continue;
    std::cerr << "punch run, " << size << " events per device, " << latency.count() << " ms per request\n";
    const bench::RunFigures run = measure(size, latency, runs);
    bench::writeRun(run, std::cout);
    for (const bench::Usage& u : run.ours) ok = ok && u.exit_status == 0;
  }
  return ok ? 0 : 1;
}
