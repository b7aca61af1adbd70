// The Markdown a bench program prints: one section per run, ours against the floor, over several runs.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "support/floor.h"
#include "support/measure.h"

namespace bench {

// Several runs of one scenario, run by run.
struct RunFigures {
  std::string title;    // the section title
  std::string command;  // what ran
  std::string note;     // a sentence about this run (latency, size), or ""
  std::vector<Usage> ours;
  std::vector<FloorResult> floor;
  std::vector<FloorResult> flush_floor;       // "requests + one flush per punch"; empty when not measured
  std::vector<double> flush_probe_ms;         // the flush latency of the folder, measured before each run
  size_t our_requests = 0;                    // requests the simulator received during our (first) run
  size_t our_bytes_sent = 0;                  // their bodies
  std::vector<size_t> our_request_counts;     // per run: the requests of ours
  std::vector<size_t> needed_request_counts;  // per run: the requests the run needs (what the floors send)
  bool needed_picked = false;  // the needed requests were picked from ours (else the floors replay ours)
  std::vector<std::pair<std::string, std::string>> checks;  // what the first run did, as the simulator saw it
  std::vector<int> ticks;                                   // per run: how many times our program ran
  std::vector<std::string> failures;  // per run: what it left undone (its exit status, its verdict), or ""
  // The first run's failure; "" when every run did all it should.
  std::string firstFailure() const;
};

struct Spread {
  double min = 0, median = 0, max = 0;
};
Spread spreadOf(std::vector<double> values);
// "min / median / max" of the values, each written by `format`.
std::string spreadText(const std::vector<double>& values, const std::function<std::string(double)>& format);

// The section: a table of wall time, CPU time and peak RSS of ours and the floors (min / median / max over
// the runs), the ratios of the wall times run by run, requests and bytes, then the checks.
void writeRun(const RunFigures& run, std::ostream& out);

// ours[i] / floor[i] of the wall time, run by run.
std::vector<double> wallRatios(const std::vector<Usage>& ours, const std::vector<FloorResult>& floor);

// One figure of each run.
template <typename T, typename F>
std::vector<double> each(const std::vector<T>& runs, F figure) {
  std::vector<double> values;
  for (const T& run : runs) values.push_back(figure(run));
  return values;
}

std::string joined(const std::vector<std::string>& parts);  // "a; b; c"
std::string secondsText(double s);                          // "12.34 s"
std::string mibText(long kib);                              // "25.3 MiB"
std::string msText(double ms);                              // "0.27 ms"
std::string ratioText(double ours, double floor);           // "4.21×"

}  // namespace bench
