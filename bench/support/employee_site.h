// The simulated site of the employee runs: Skello employees to create, update or leave in BioStar 2.
#pragma once

#include <chrono>

#include "support/site_run.h"

namespace bench {

constexpr int kEmployeesPerPage = 100;

// One "refresh-users" tick of the built BS2_Quendra on a site of `employees` Skello employees in pages of
// kEmployeesPerPage, each with a CSN card: half unknown to BioStar 2 (created with their card), a quarter
// with another name there (updated), a quarter as they are. Its checks and verdict say whether every
// employee was created, updated or left as expected and no ERROR line written. `latency`: the wait of every
// simulated service before each answer (none by default).
Scenario employeeScenario(int employees, std::chrono::milliseconds latency = {});

}  // namespace bench
