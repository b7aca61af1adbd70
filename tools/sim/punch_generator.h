// Plausible T&A punches for a scenario: employees clocking in, taking a break and clocking out at the devices
// of their Skello account over working days, in each device's time zone, with the usual slips (a break
// not ended, Break pressed on arrival, a forgotten clock-out, In pressed twice).
#pragma once

#include <random>
#include <string>
#include <vector>

#include "tools/sim/biostar_site.h"
#include "tools/sim/scenario.h"

namespace sim {

struct PunchOptions {
  int count = 0;
  unsigned seed = 1;
  std::string last_day;  // "YYYY-MM-DD", the last working day punched; "" = yesterday (UTC)
};

// One employee who punches: the BioStar 2 user id and the devices used.
struct PunchWorker {
  std::string user_id;
  std::string name;
  std::string account;
  const ScenarioDevice* clock_device = nullptr;  // in and out
  const ScenarioDevice* break_device = nullptr;  // breaks (nullptr: none)
  std::string start_day, end_day;                // employment, "YYYY-MM-DD" ("" = open)
};

// The employees of the scenario that can punch (an identifier and a device with an in or in/out key).
std::vector<PunchWorker> punchWorkers(const Scenario& scenario, std::mt19937& rng);

// Exactly options.count events in time order, on working days ending with options.last_day. Throws
// ScenarioError when nobody in the scenario can punch or last_day is not a date.
std::vector<Bs2Event> generatePunches(const Scenario& scenario, const PunchOptions& options);

// The UTC offset in minutes of a device's zone, without summer time.
int zoneOffsetMinutes(const Bs2Device& device);
// The UTC offset in minutes of a device at a moment (its zone, plus an hour in EU summer time).
int deviceOffsetMinutes(const ScenarioDevice& device, long long utc_ms);

// Punches made "now", one at a time, each employee going round in, break, break end, out.
class LivePuncher {
 public:
  LivePuncher(const Scenario& scenario, unsigned seed);
  bool empty() const { return workers_.empty(); }
  // The next punch at `utc_ms` and a one-line description of it.
  Bs2Event next(long long utc_ms, std::string& description);

 private:
  const Scenario& scenario_;
  std::mt19937 rng_;
  std::vector<PunchWorker> workers_;
  std::vector<int> step_;  // per worker: 0 in, 1 break, 2 break end, 3 out
};

}  // namespace sim
