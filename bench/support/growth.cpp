/*
 * Turns one scenario measured at several sizes into a Markdown section. writeGrowth scans the rows
 * first, because the ticks column and the number of runs it announces depend on the whole series;
 * then it prints the header, a writeRow per size and the summary. Row and summary both reduce a
 * run through figuresOf, so they speak of the same medians. A failed size keeps its row but stays
 * out of the summary. The summary takes the first and last measured rows as smallest and largest,
 * so the rows must come in ascending size.
 */
#include "support/growth.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace bench {

namespace {

// Gives 0 for an empty list, since spreadOf then returns a zero Spread.
double median(const std::vector<double>& values) {
  return spreadOf(values).median;
}

std::string microsText(double us) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.0f µs", us);
  return buffer;
}

// The medians of one size that the summary below the table compares.
struct RowFigures {
  double wall_s = 0, floor_s = 0, cpu_s = 0;
  long peak_kib = 0;
};

// Each median is taken on its own, so the wall and CPU time of one row may stem from different
// runs. With an even number of runs the peak is a mean whose fraction the cast drops: 1000 and
// 1001 KiB give 1000.
RowFigures figuresOf(const RunFigures& run) {
  return {median(each(run.ours, [](const Usage& u) { return u.wall_s; })),
          median(each(run.floor, [](const FloorResult& f) { return f.usage.wall_s; })),
          median(each(run.ours, [](const Usage& u) { return u.cpu_s(); })),
          static_cast<long>(median(each(run.ours, [](const Usage& u) { return double(u.peak_rss_kib); })))};
}

bool anyTicks(const GrowthSeries& series) {
  for (const GrowthRow& row : series.rows) {
    for (int t : row.figures.ticks) {
      // One run with a second tick is enough to give the column to the whole table.
      if (t > 1) return true;
    }
  }
  return false;
}

// `ticks` must be the value the header was written with, or the cells shift against their
// headings.
void writeRow(const GrowthRow& row, bool ticks, std::ostream& out) {
  const RunFigures& run = row.figures;
  out << "| " << row.items << (row.shape.empty() ? "" : " (" + row.shape + ")") << " | ";
  if (ticks)
    out << spreadText(each(run.ticks, [](int t) { return t; }), [](double t) {
      return std::to_string(int(t));
    }) << " | ";
  if (const std::string failure = run.firstFailure(); !failure.empty()) {
    // The failure takes the "ours" cell and eight dashes fill the other columns, so the row keeps
    // its width.
    out << "**failed**: " << failure << " | — | — | — | — | — | — | — | — |\n";
    return;
  }
  const RowFigures f = figuresOf(run);
  // Microseconds per item for each second: at 1000 items the factor is 1000, so 2 s become 2000
  // µs. `items` must be above zero.
  const double per = 1e6 / static_cast<double>(row.items);
  // The ratio is the median of the ratios run by run, so it can differ from the quotient of the
  // two medians beside it.
  out << secondsText(f.wall_s) << " | " << secondsText(f.floor_s) << " | "
      << ratioText(median(wallRatios(run.ours, run.floor)), 1.0) << " | " << secondsText(f.cpu_s) << " | "
      << mibText(f.peak_kib) << " | " << microsText(f.wall_s * per) << " | " << microsText(f.floor_s * per)
      << " | " << microsText(f.cpu_s * per) << " | " << spreadText(run.flush_probe_ms, msText) << " |\n";
}

// The highest peak, and the cost per item at the largest measured size against the smallest.
void writeSummary(const GrowthSeries& series, std::ostream& out) {
  std::vector<const GrowthRow*> measured;
  for (const GrowthRow& row : series.rows) {
    if (row.figures.firstFailure().empty() && !row.figures.ours.empty()) measured.push_back(&row);
  }
  if (measured.empty()) return;
  const GrowthRow* peak = measured.front();
  for (const GrowthRow* row : measured) {
    // The strict comparison keeps the smaller size when two peaks are equal.
    if (figuresOf(row->figures).peak_kib > figuresOf(peak->figures).peak_kib) peak = row;
  }
  const long peak_kib = figuresOf(peak->figures).peak_kib;
  char mb[32];
  // MB is decimal here while mibText is binary: 102400 KiB read as 104.9 MB and 100.0 MiB.
  std::snprintf(mb, sizeof mb, "%.1f MB", static_cast<double>(peak_kib) * 1024.0 / 1e6);
  out << "- highest peak RSS: " << mibText(peak_kib) << " (" << mb << ") at " << peak->items << " "
      << series.items << "\n";
  if (measured.size() < 2) return;
  const GrowthRow& small = *measured.front();
  const GrowthRow& large = *measured.back();
  const RowFigures s = figuresOf(small.figures), l = figuresOf(large.figures);
  // How many times larger the last size is; dividing its total by this factor compares cost per
  // item. From 1000 items in 2 s to 10000 in 30 s the factor is 10, and 30 / 10 against 2 gives
  // 1.50×.
  const double items = static_cast<double>(large.items) / static_cast<double>(small.items);
  out << "- from " << small.items << " to " << large.items << " " << series.items << " ("
      << ratioText(items, 1.0) << "): cost per " << series.item << " of ours (wall) "
      << ratioText(l.wall_s / items, s.wall_s) << ", of the floor " << ratioText(l.floor_s / items, s.floor_s)
      << ", of our CPU " << ratioText(l.cpu_s / items, s.cpu_s) << " (1.00× is linear)\n";
}

}  // namespace

void writeGrowth(const GrowthSeries& series, std::ostream& out) {
  const bool ticks = anyTicks(series);
  size_t runs = 0;
  for (const GrowthRow& row : series.rows) runs = std::max(runs, row.figures.ours.size());
  out << "### " << series.title << "\n\n";
  out << "Ours: `" << series.command << "` at each size, on a freshly seeded site; floor: the requests the "
      << "run needs sent again by a bare libcurl loop (as above). " << series.site << " "
      << (runs == 1 ? std::string("One run per size.")
                    : std::to_string(runs) +
                          " runs per size; figures are medians, the ratio the median of "
                          "the runs' ratios.")
      << " Per " << series.item << ": the wall time (or CPU time) divided by the " << series.items
      << "; a column that stays level is a cost linear in the " << series.items << ".\n\n";
  // Ten columns, or eleven with ticks; the separator line and writeRow must change together with
  // this header.
  out << "| " << series.items << " | " << (ticks ? "ticks | " : "")
      << "ours | floor | ours / floor | our CPU | peak RSS | ours per " << series.item << " | floor per "
      << series.item << " | our CPU per " << series.item << " | flush probe |\n";
  out << "|---|" << (ticks ? "---:|" : "") << "---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const GrowthRow& row : series.rows) writeRow(row, ticks, out);
  out << "\n";
  writeSummary(series, out);
  out << "\n";
}

}  // namespace bench
