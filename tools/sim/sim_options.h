// The command line of bs2-sim.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct SimOptions {
  std::string scenario_file;  // "" = the built-in scenario
  bool print_scenario = false;
  bool help = false;
  int biostar_port = 0;  // 0 = a free port
  int skello_port = 0;
  int vendor_port = 0;
  int generate_punches = 0;
  unsigned seed = 1;
  std::string last_day;        // of the generated punches, "" = yesterday
  int live_punch_seconds = 0;  // 0 = none
  std::string config_out;      // "" = none
  int jobs_every_minutes = 0;  // both jobs' period in the written values (0 = the scenario's)
  std::string export_folder;
  std::string cert_file;
  std::string key_file;
  bool verbose = false;
  // --fault SERVICE:PATH:KIND: the service ("biostar", "skello" or "vendor") and the fault's text.
  std::vector<std::pair<std::string, std::string>> faults;
};

// The options, or nullopt with the problem in `problem`.
std::optional<SimOptions> parseSimOptions(const std::vector<std::string>& args, std::string& problem);
void simUsage(std::ostream& out);

}  // namespace sim
