// Growth series: the punch run at 1000 to 27 000 punches and the employee run at 1000 to 20 000 employees,
// each size against its floor, to read how time and memory grow with the size of a site.
// bench_growth [punch|employee [SIZE...]]: one series only, and other sizes (punches or employees); both
// series at their standard sizes by default.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "support/employee_site.h"
#include "support/growth.h"
#include "support/punch_site.h"

namespace {

bool ok = true;

void measureRow(const bench::Scenario& scenario, bench::GrowthRow& row) {
  std::cerr << "growth: " << row.items << " (" << row.shape << ")\n";
  bench::runScenario(scenario, bench::repetitions(1), row.figures);
  for (const bench::Usage& u : row.figures.ours) ok = ok && u.exit_status == 0;
}

// Up to 3000 events per device (what one tick reads of a device), and more devices beyond that, so that
// every size is read and drained in one tick and the queue holds all of its punches at once.
constexpr int kEventsPerTick = 3000;

void punchSeries(const std::vector<int>& sizes) {
  bench::GrowthSeries series{"Growth of the punch run: 500 users, collection and draining",
                             "BS2_Quendra --run-once refresh-punch",
                             "punch",
                             "punches",
                             "The punch run's site with " + std::to_string(bench::kPunchDevices) +
                                 " devices, or more devices of " + std::to_string(kEventsPerTick) +
                                 " events each beyond " + std::to_string(bench::kPunchDevices * kEventsPerTick) +
                                 " punches, so that one tick reads and drains them all (the queue holds every "
                                 "punch of the size at once); should a tick leave events unread, ours runs "
                                 "again (ticks; times added, peak RSS the highest).",
                             {}};
  for (int punches : sizes) {
    const int devices = std::max(bench::kPunchDevices, (punches + kEventsPerTick - 1) / kEventsPerTick);
    const int events = std::max(1, punches / devices);
    bench::GrowthRow row;
    row.items = static_cast<long>(devices) * events;
    row.shape = std::to_string(devices) + " × " + std::to_string(events) + " events";
    bench::Scenario scenario = bench::punchScenario(events, {}, devices);
    scenario.skello_flushes_after = {};  // the bare floor only
    measureRow(scenario, row);
    series.rows.push_back(std::move(row));
  }
  bench::writeGrowth(series, std::cout);
}

void employeeSeries(const std::vector<int>& sizes) {
  bench::GrowthSeries series{"Growth of the employee run: half to create, a quarter to update",
                             "BS2_Quendra --run-once refresh-users",
                             "employee",
                             "employees",
                             "The employee run's site with the employees given, in pages of " +
                                 std::to_string(bench::kEmployeesPerPage) + ".",
                             {}};
  for (int employees : sizes) {
    bench::GrowthRow row;
    row.items = employees;
    row.shape =
        std::to_string((employees + bench::kEmployeesPerPage - 1) / bench::kEmployeesPerPage) + " pages";
    measureRow(bench::employeeScenario(employees), row);
    series.rows.push_back(std::move(row));
  }
  bench::writeGrowth(series, std::cout);
}

std::vector<int> sizesOr(int argc, char** argv, std::vector<int> standard) {
  if (argc <= 2) return standard;
  std::vector<int> sizes;
  for (int i = 2; i < argc; ++i) sizes.push_back(std::max(1, std::atoi(argv[i])));
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : "";
  if (*only != '\0' && std::strcmp(only, "punch") != 0 && std::strcmp(only, "employee") != 0) {
    std::cerr << "usage: bench_growth [punch|employee [SIZE...]]\n";
    return 2;
  }
  if (std::strcmp(only, "employee") != 0) punchSeries(sizesOr(argc, argv, {999, 3000, 9000, 27000}));
  if (std::strcmp(only, "punch") != 0) employeeSeries(sizesOr(argc, argv, {1000, 5000, 10000, 20000}));
  return ok ? 0 : 1;
}
