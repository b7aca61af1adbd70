// Punch run: 3 selected devices with 3000 T&A events each from 500 users, collected and drained to Skello by
// one "refresh-punch" tick of the built BS2_Quendra, against the floor of the requests the run needs; then
// the same with 20 ms of latency per request on a site of a tenth the size.
#include <chrono>
#include <cstdlib>
#include <string>

#include "support/punch_site.h"
#include "support/report.h"
#include "support/two_sizes.h"

namespace {

bench::RunFigures measure(int events_per_device, std::chrono::milliseconds latency, int runs) {
  bench::RunFigures run;
  run.title = "Punch run: " + std::to_string(bench::kPunchDevices) + " devices × " +
              std::to_string(events_per_device) + " events of " + std::to_string(bench::kPunchUsers) +
              " users, collection and draining";
  run.command = "BS2_Quendra --run-once refresh-punch";
  bench::runScenario(bench::punchScenario(events_per_device, latency), runs, run);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int events = argc > 1 ? std::atoi(argv[1]) : 3000;  // a smaller number for profiling
  return bench::runBothSizes("punch run (events per device)", events, measure);
}
