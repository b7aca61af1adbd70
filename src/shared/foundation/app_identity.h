// The process-wide identity values, fixed once at start-up by InitAppIdentity.
#pragma once

#include <string>

struct AppIdentity {
  std::string app_code;
  std::string app_description;
  std::string app_version;
  std::string access_button_text;
  bool check_version_at_start = true;
  std::string service_name;          // "BS2_" + app_code + "_Service"
  std::string service_display_name;  // "MORVANE-BS2 - " + app_description
  std::string log_prefix;            // "BS2_" + app_code
  std::string config_folder;         // "BS2_" + app_code + "_CONF"
  std::string registry_root = "HKEY_LOCAL_MACHINE";
  bool has_service = true;
};

// Fixes the identity; a second call with other values throws std::logic_error.
void InitAppIdentity(const std::string& app_code, const std::string& app_description,
                     const std::string& app_version, const std::string& access_button_text,
                     bool check_version_at_start);
// The identity; throws std::logic_error when InitAppIdentity was not called yet.
const AppIdentity& appIdentity();
bool appIdentityReady();

// The program version as its texts show it: "V." major "." minor "." patch in two digits ("V.1.1.03"), from
// the project version of the build.
std::string AppVersionText();

// The service program's identity values ("Quendra", "SKELLO To Biostar2", AppVersionText(), "", true).
void InitServiceAppIdentity();
