#include "support/report.h"

#include <cstdio>
#include <ostream>

namespace bench {

std::string secondsText(double s) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f s", s);
  return buffer;
}

std::string mibText(long kib) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f MiB", static_cast<double>(kib) / 1024.0);
  return buffer;
}

std::string ratioText(double ours, double floor) {
  if (floor <= 0) return "n/a";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f×", ours / floor);
  return buffer;
}

void writeRun(const RunFigures& run, std::ostream& out) {
  out << "### " << run.title << "\n\n";
  out << "Ours: `" << run.command << "` (exit status " << run.ours.exit_status
      << "). Floor: the same requests, in the order each simulated service received them, sent again by a "
         "bare libcurl loop to a freshly seeded simulator.\n\n";
  out << "| | ours | floor | ours / floor |\n|---|---:|---:|---:|\n";
  out << "| wall time | " << secondsText(run.ours.wall_s) << " | " << secondsText(run.floor.usage.wall_s)
      << " | **" << ratioText(run.ours.wall_s, run.floor.usage.wall_s) << "** |\n";
  out << "| CPU time (user + system) | " << secondsText(run.ours.cpu_s()) << " (user "
      << secondsText(run.ours.user_s) << ", system " << secondsText(run.ours.sys_s) << ") | "
      << secondsText(run.floor.usage.cpu_s()) << " | " << ratioText(run.ours.cpu_s(), run.floor.usage.cpu_s())
      << " |\n";
  out << "| peak RSS | " << mibText(run.ours.peak_rss_kib) << " | — | |\n";
  out << "| HTTP requests | " << run.our_requests << " | " << run.floor.requests << " | |\n";
  out << "| request bodies | " << run.our_bytes_sent << " B | " << run.floor.bytes_sent << " B | |\n";
  out << "| answer bodies | | " << run.floor.bytes_received << " B | |\n";
  out << "\nFloor answers by status:";
  for (const auto& [status, count] : run.floor.statuses) out << " " << status << "×" << count;
  if (run.floor.transport_failures != 0) out << "; transport failures: " << run.floor.transport_failures;
  out << ".\n\n";
  if (!run.checks.empty()) {
    out << "What the run did:\n\n";
    for (const auto& [what, value] : run.checks) out << "- " << what << ": " << value << "\n";
    out << "\n";
  }
}

}  // namespace bench
