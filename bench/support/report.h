// The Markdown a bench program prints: one section per run, ours against the floor.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "support/floor.h"
#include "support/measure.h"

namespace bench {

struct RunFigures {
  std::string title;    // the section title
  std::string command;  // what ran
  Usage ours;
  size_t our_requests = 0;    // requests the simulator received during our run
  size_t our_bytes_sent = 0;  // their bodies
  FloorResult floor;
  std::vector<std::pair<std::string, std::string>> checks;  // what the run did, as seen by the simulator
};

// The section: a table of wall time, CPU time, peak RSS, requests and bytes for ours and the floor, the
// ratio of the wall times, then the checks.
void writeRun(const RunFigures& run, std::ostream& out);

std::string secondsText(double s);                 // "12.34 s"
std::string mibText(long kib);                     // "25.3 MiB"
std::string ratioText(double ours, double floor);  // "4.21×"

}  // namespace bench
