// Employee run: 5000 Skello employees in 50 pages, half of them new to BioStar 2 (created with their CSN
// card), a quarter with a changed name (updated), a quarter unchanged, synchronised by one "refresh-users"
// tick of the built BS2_Quendra, against the floor of the same requests; then the same with 20 ms of
// latency per request on a site of a tenth the size.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <tuple>

#include "support/employee_site.h"
#include "support/report.h"

namespace {

bench::RunFigures measure(int employees, std::chrono::milliseconds latency, int runs) {
  bench::RunFigures run;
  run.title = "Employee run: " + std::to_string(employees) + " employees in " +
              std::to_string((employees + bench::kEmployeesPerPage - 1) / bench::kEmployeesPerPage) +
              " pages, half to create, a quarter to update";
  if (latency.count() > 0) {
    run.title += ", " + std::to_string(latency.count()) + " ms per request";
    run.note = "Every simulated service waits " + std::to_string(latency.count()) +
               " ms before each answer, for ours and the floor alike (a smaller site: one request is then "
               "mostly that wait).";
  }
  run.command = "BS2_Quendra --run-once refresh-users";
  bench::runScenario(bench::employeeScenario(employees, latency), runs, run);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const int employees = argc > 1 ? std::atoi(argv[1]) : 5000;  // a smaller number for profiling
  // QUENDRA_BENCH_LATENCY=0 leaves out the run with 20 ms per request (quicker rounds while profiling).
  const char* latency_setting = std::getenv("QUENDRA_BENCH_LATENCY");
  const bool with_latency = latency_setting == nullptr || std::string(latency_setting) != "0";
  bool ok = true;
  for (const auto& [size, latency, runs] :
       {std::tuple{employees, std::chrono::milliseconds(0), bench::repetitions(5)},
        std::tuple{std::max(1, employees / 10), std::chrono::milliseconds(20), bench::repetitions(3)}}) {
    if (latency.count() > 0 && !with_latency) continue;
    std::cerr << "employee run, " << size << " employees, " << latency.count() << " ms per request\n";
    const bench::RunFigures run = measure(size, latency, runs);
    bench::writeRun(run, std::cout);
    for (const bench::Usage& u : run.ours) ok = ok && u.exit_status == 0;
  }
  return ok ? 0 : 1;
}
