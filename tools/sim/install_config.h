// The installation values of a BS2 Quendra site that uses the simulator: a file for
// `BS2_Quendra config import` with every value pointing at the running fakes.
#pragma once

#include <string>

#include "tools/sim/scenario.h"

namespace sim {

// Where the running simulator answers.
struct SimEndpoints {
  std::string biostar_protocol = "http";  // "http" or "https"
  int biostar_port = 0;
  std::string biostar_ca_file;  // the certificate to trust with https ("" = none)
  std::string skello_token_url;
  std::string skello_clocks_url;
  std::string skello_employees_url;
  std::string skello_organisations_url;
  std::string vendor_url;
  std::string export_folder;  // where the fake BioStar 2 writes its exports ("" = none)
};

// NAME=VALUE lines (secrets with the "secret:" prefix, Booleans and integers with theirs), grouped under
// comments: installation, BioStar 2 connection, Skello accounts, devices and user groups, jobs, options.
// Throws ScenarioError for an option that the configuration folder does not know or whose value does not
// fit its type.
std::string installConfig(const Scenario& scenario, const SimEndpoints& endpoints);

}  // namespace sim
