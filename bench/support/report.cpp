/*
 * Writes the Markdown section of one scenario and holds the statistics and number formats that the
 * growth table uses too. writeRun prints the introduction, the table of spreads, the flush
 * latencies, the run by run table, and then failures, ticks and checks where there are any. Runs
 * of ours and of the floors are paired by index, so the vectors in RunFigures must be filled in
 * the same order. Ratios are formed within such a pair before any median is taken, which keeps a
 * slow spell of the machine from being compared with a quiet one.
 */
#include "support/report.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace bench {

std::string secondsText(double s) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f s", s);
  return buffer;
}

// For example 25907 KiB give "25.3 MiB".
std::string mibText(long kib) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f MiB", static_cast<double>(kib) / 1024.0);
  return buffer;
}

std::string msText(double ms) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f ms", ms);
  return buffer;
}

// A floor of zero or less gives "n/a" instead of a division by zero. Callers that already hold a
// ratio pass 1.0 as the floor to have it only formatted.
std::string ratioText(double ours, double floor) {
  if (floor <= 0) return "n/a";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f×", ours / floor);
  return buffer;
}

// Takes a copy because it sorts; the caller's values stay in run order, which the pairing by index
// needs.
Spread spreadOf(std::vector<double> values) {
  // Without this return, front() and back() would be called on an empty vector; the result is all
  // zeros.
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // An even count averages the two middle values: 4, 1, 3, 2 sort to 1, 2, 3, 4 and give 2.5.
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {values.front(), median, values.back()};
}

std::string spreadText(const std::vector<double>& values, const std::function<std::string(double)>& format) {
  if (values.empty()) return "—";
  const Spread s = spreadOf(values);
  // With one value the three figures would be the same, so it is written once.
  if (values.size() == 1) return format(s.median);
  return format(s.min) + " / " + format(s.median) + " / " + format(s.max);
}

std::vector<double> wallRatios(const std::vector<Usage>& ours, const std::vector<FloorResult>& floor) {
  std::vector<double> ratios;
  // Stops at the shorter list, so a run without its floor gives no ratio.
  for (size_t i = 0; i < ours.size() && i < floor.size(); ++i) {
    // A pair whose floor has no wall time is left out, so the result can be shorter than the lists
    // and its positions need not be run numbers: ours 6 and 8 against floors 2 and 0 give only 3.
    if (floor[i].usage.wall_s > 0) ratios.push_back(ours[i].wall_s / floor[i].usage.wall_s);
  }
  return ratios;
}

std::string RunFigures::firstFailure() const {
  for (const std::string& failure : failures) {
    // An empty entry stands for a run that succeeded; the entries are in run order, so the first
    // text found is the earliest failure.
    if (!failure.empty()) return failure;
  }
  return "";
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  // The separator goes in only once there is text, so the result does not begin with one.
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return text;
}

namespace {

// Gives spreadText the formatter with one argument that it needs for ratios already computed.
std::string ratio(double r) {
  return ratioText(r, 1.0);
}

// The floor is passed apart from the run so that the plain floor and the one with flushes share
// this code, each set against the same runs of ours.
void writeFloorRow(const std::string& label, const RunFigures& run, const std::vector<FloorResult>& floor,
                   std::ostream& out) {
  const auto wall = [](const auto& u) { return u.wall_s; };
  const auto floor_wall = [](const FloorResult& f) { return f.usage.wall_s; };
  // The bold cell is the spread of the paired ratios and need not follow from the cells before it:
  // ours 4 s and 6 s against floors 1 s and 3 s give ratios 4 and 2, median 3.00×, while the
  // medians 5 s and 2 s would give 2.50×.
  out << "| " << label << " | " << spreadText(each(run.ours, wall), secondsText) << " | "
      << spreadText(each(floor, floor_wall), secondsText) << " | **"
      << spreadText(wallRatios(run.ours, floor), ratio) << "** |\n";
}

// Each run's figures in the order they ran (ours, then its floors), each beside the flush probe taken just
// before it: a busy disk shows in the probes of the runs it slowed.
void writeRunByRun(const RunFigures& run, std::ostream& out) {
  // Decides the two extra columns for the header, the separator and the rows alike.
  const bool flush = !run.flush_floor.empty();
  out << "Run by run (ours, then its floors; each with the flush latency of its folder just before it, "
         "the median of 30 flushes of 4 KiB):\n\n";
  out << "| run | ours | requests (ours / needed) | floor |"
      << (flush ? " floor + one flush per punch |" : "") << " ours / floor |"
      << (flush ? " ours / second floor |" : "") << "\n";
  out << "|---:|---:|---:|---:|" << (flush ? "---:|" : "") << "---:|" << (flush ? "---:|" : "") << "\n";
  // Our runs set the number of rows. The other vectors may be shorter, so each is checked against
  // the index before use; a missing request count shows as "?".
  for (size_t i = 0; i < run.ours.size(); ++i) {
    const auto probe = [&](double ms) { return " (" + msText(ms) + ")"; };
    out << "| " << i + 1 << " | " << secondsText(run.ours[i].wall_s)
        << (i < run.flush_probe_ms.size() ? probe(run.flush_probe_ms[i]) : "") << " | "
        << (i < run.our_request_counts.size() ? std::to_string(run.our_request_counts[i]) : "?") << " / "
        << (i < run.needed_request_counts.size() ? std::to_string(run.needed_request_counts[i]) : "?")
        << " | ";
    // Without a floor for this run the cell stays empty, but its closing bar is still written, so
    // later cells keep their columns.
    if (i < run.floor.size())
      out << secondsText(run.floor[i].usage.wall_s) << probe(run.floor[i].flush_probe_ms);
    out << " |";
    if (flush && i < run.flush_floor.size())
      out << " " << secondsText(run.flush_floor[i].usage.wall_s) << probe(run.flush_floor[i].flush_probe_ms)
          << " |";
    if (i < run.floor.size()) out << " " << ratioText(run.ours[i].wall_s, run.floor[i].usage.wall_s);
    out << " |";
    if (flush && i < run.flush_floor.size())
      out << " " << ratioText(run.ours[i].wall_s, run.flush_floor[i].usage.wall_s) << " |";
    out << "\n";
  }
  out << "\n";
}

}  // namespace

void writeRun(const RunFigures& run, std::ostream& out) {
  out << "### " << run.title << "\n\n";
  out << "Ours: `" << run.command
      << "`. Floor: " << (run.needed_picked ? "the requests the run needs" : "the same requests")
      << ", in the order each simulated service "
      << "received them, sent again by a bare libcurl loop to a freshly seeded simulator";
  if (!run.flush_floor.empty()) {
    out << "; the second floor also appends 64 bytes to a file and flushes it (fdatasync) after each "
           "request posting a punch";
  }
  out << ". " << run.ours.size() << (run.ours.size() == 1 ? " run" : " runs")
      << "; figures are minimum / median / maximum, ratios run by run.";
  if (!run.note.empty()) out << " " << run.note;
  out << "\n\n";
  // The rows below must follow without a blank line, which would end the Markdown table.
  out << "| | ours | floor | ours / floor |\n|---|---:|---:|---:|\n";
  writeFloorRow("wall time", run, run.floor, out);
  if (!run.flush_floor.empty())
    writeFloorRow("wall time against requests + one flush per punch", run, run.flush_floor, out);
  out << "| CPU time (user + system) | "
      << spreadText(each(run.ours, [](const Usage& u) { return u.cpu_s(); }), secondsText) << " | "
      << spreadText(each(run.floor, [](const FloorResult& f) { return f.usage.cpu_s(); }), secondsText)
      << " | |\n";
  // The split into user and system time is given for ours only; the floor and ratio cells stay
  // blank.
  out << "| of it user | " << spreadText(each(run.ours, [](const Usage& u) { return u.user_s; }), secondsText)
      << " | | |\n";
  out << "| of it system | "
      << spreadText(each(run.ours, [](const Usage& u) { return u.sys_s; }), secondsText) << " | | |\n";
  // The peak passes through double because spreadText works on doubles, and the formatter turns it
  // back into whole KiB for mibText.
  out << "| peak RSS | "
      << spreadText(each(run.ours, [](const Usage& u) { return static_cast<double>(u.peak_rss_kib); }),
                    [](double kib) { return mibText(static_cast<long>(kib)); })
      << " | — | |\n";
  // The request and byte counts of ours are those of the first run, so they are set against the
  // first floor. With no floor the counts show 0 and the request ratio "n/a".
  const FloorResult* first = run.floor.empty() ? nullptr : &run.floor.front();
  out << "| HTTP requests (ours / needed) | " << run.our_requests << " | " << (first ? first->requests : 0)
      << " | " << ratioText(double(run.our_requests), double(first ? first->requests : 0)) << " |\n";
  out << "| request bodies (ours / needed) | " << run.our_bytes_sent << " B | "
      << (first ? first->bytes_sent : 0) << " B | |\n";
  out << "| answer bodies | | " << (first ? first->bytes_received : 0) << " B | |\n";
  // These spreads let a reader tell a slow disk from a slow program: if the probes before ours and
  // before the floors differ much, the wall times were not taken under equal conditions.
  out << "\nFlush latency of the folder before each of our runs (median of 30 flushes of 4 KiB): "
      << spreadText(run.flush_probe_ms, msText) << "; before each floor: "
      << spreadText(each(run.floor, [](const FloorResult& f) { return f.flush_probe_ms; }), msText);
  if (!run.flush_floor.empty())
    out << "; before each floor with flushes: "
        << spreadText(each(run.flush_floor, [](const FloorResult& f) { return f.flush_probe_ms; }), msText);
  out << ".\n\n"
      << (run.needed_picked
              ? "The floors send the requests the run needs, picked from ours (see bench/README.md); a "
                "request of ours that was not needed is in our time only."
              : "The floors send the same requests as ours.")
      << "\n\n";
  writeRunByRun(run, out);
  if (first != nullptr) {
    out << "Floor answers by status:";
    // One entry per status, such as "200×12" for twelve answers with status 200.
    for (const auto& [status, count] : first->statuses) out << " " << status << "×" << count;
    if (first->transport_failures != 0) out << "; transport failures: " << first->transport_failures;
    out << ".\n\n";
  }
  for (size_t i = 0; i < run.failures.size(); ++i) {
    // Numbered by position from 1, as in the run by run table, so a failure can be matched to its
    // row.
    if (!run.failures[i].empty()) out << "**Run " << i + 1 << " failed: " << run.failures[i] << ".**\n\n";
  }
  // Left out when each run needed a single tick, the same rule by which the growth table drops its
  // ticks column.
  if (!run.ticks.empty() && spreadOf(each(run.ticks, [](int t) { return t; })).max > 1) {
    out << "Ticks of ours per run (a tick reads a limited batch of events per device; ours ran again "
           "until every event was read): "
        << spreadText(each(run.ticks, [](int t) { return t; }),
                      [](double t) { return std::to_string(int(t)); })
        << ".\n\n";
  }
  if (!run.checks.empty()) {
    out << "What the first run did:\n\n";
    for (const auto& [what, value] : run.checks) out << "- " << what << ": " << value << "\n";
    out << "\n";
  }
}

}  // namespace bench
