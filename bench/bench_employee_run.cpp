// Employee run: 5000 Skello employees in 50 pages, half of them new to BioStar 2 (created with their CSN
// card), a quarter with a changed name (updated), a quarter unchanged, synchronised by one "refresh-users"
// tick of the built BS2_Quendra, against the floor of the same requests; then the same with 20 ms of
// latency per request on a site of a tenth the size.
#include <chrono>
#include <cstdlib>
#include <string>

#include "support/employee_site.h"
#include "support/report.h"
#include "support/two_sizes.h"

namespace {

bench::RunFigures measure(int employees, std::chrono::milliseconds latency, int runs) {
  bench::RunFigures run;
  run.title = "Employee run: " + std::to_string(employees) + " employees in " +
              std::to_string((employees + bench::kEmployeesPerPage - 1) / bench::kEmployeesPerPage) +
              " pages, half to create, a quarter to update";
  run.command = "BS2_Quendra --run-once refresh-users";
  bench::runScenario(bench::employeeScenario(employees, latency), runs, run);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int employees = argc > 1 ? std::atoi(argv[1]) : 5000;  // a smaller number for profiling
  return bench::runBothSizes("employee run (employees)", employees, measure);
}
