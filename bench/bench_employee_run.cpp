// Employee run: 5000 Skello employees in 50 pages, half of them new to BioStar 2 (created with their CSN
// card), a quarter with a changed name (updated), a quarter unchanged, synchronised by one "refresh-users"
// tick of the built BS2_Quendra, against the floor of the same requests.
#include <cstdlib>
#include <iostream>

#include "support/employee_site.h"
#include "support/report.h"

int main(int argc, char** argv) {
  const int employees = argc > 1 ? std::atoi(argv[1]) : 5000;  // a smaller number for profiling
  bench::RunFigures run;
  run.title = "Employee run: " + std::to_string(employees) + " employees in " +
              std::to_string((employees + bench::kEmployeesPerPage - 1) / bench::kEmployeesPerPage) +
              " pages, half to create, a quarter to update";
  run.command = "BS2_Quendra --run-once refresh-users";
  bench::runScenario(bench::employeeScenario(employees), bench::repetitions(5), run);
  bench::writeRun(run, std::cout);
  bool ok = true;
  for (const bench::Usage& u : run.ours) ok = ok && u.exit_status == 0;
  return ok ? 0 : 1;
}
