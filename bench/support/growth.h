// The growth series of a run: one scenario measured at several sizes, a table row per size with the cost
// per punch (or per employee), so that how time and memory grow can be read down its columns.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "support/report.h"

namespace bench {

struct GrowthRow {
  long items = 0;     // punches or employees
  std::string shape;  // how the size is made, e.g. "3 × 1000 events", or ""
  RunFigures figures;
};

struct GrowthSeries {
  std::string title;
  std::string command;  // what ran at each size
  std::string item;     // "punch", "employee"
  std::string items;    // "punches", "employees"
  std::string site;     // a sentence about the site
  std::vector<GrowthRow> rows;
};

// The section: per size ours and the floor (medians over the runs), ours / floor, our CPU and peak RSS and
// the microseconds per item; a size where a run of ours failed shows that failure instead of figures. Then
// the highest peak and the cost per item at the largest size against the smallest.
void writeGrowth(const GrowthSeries& series, std::ostream& out);

}  // namespace bench
