// The scenario of bs2-sim: one customer site (BioStar 2 devices, groups, users and cards; Skello accounts
// with shops and employees; the vendor service; how the site's service is set up), read from JSON.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "shared/foundation/app_identity.h"
#include "tools/sim/biostar_site.h"

namespace sim {

// A scenario that cannot be used; the message names the member at fault ("biostar.users[3].user_id: ...").
class ScenarioError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One T&A key of a device: its label on the device and what the site's service makes of a press.
struct ScenarioKey {
  int code = 0;        // 1..16
  std::string label;   // shown on the device
  std::string action;  // "", "io", "in", "out", "break"
  std::string shop;    // Skello shop id sent with a clock-in ("" = none)
};

struct ScenarioDevice {
  Bs2Device device;                      // as BioStar 2 holds it (keys' labels included)
  bool selected = true;                  // the service collects its punches
  std::vector<ScenarioKey> keys;         // the key mapping of the service
  std::vector<std::string> user_groups;  // groups whose punches count at this device
  std::vector<std::string> accounts;     // Skello accounts whose staff punch here (punch generator)
  bool eu_dst = false;                   // summer time by the EU rule (punch generator)
};

struct ScenarioUser {
  Bs2User user;  // `cards` left empty; see card_numbers
  std::vector<std::string> card_numbers;
};

struct ScenarioEmployee {
  std::string id;               // the employee's "id" member as text
  std::string name;             // first and last name
  nlohmann::ordered_json json;  // the employee object Skello lists
};

struct ScenarioAccount {
  std::string name;          // "skello-api-name-" + n
  std::string organisation;  // "skello-api-url-" + n
  std::string api_key;
  std::string id_to_biostar = "id";
  std::string title_field;
  std::string csn_card_field;
  nlohmann::ordered_json shops = nlohmann::ordered_json::array();  // [{"shopId":..,"name":..}]
  std::vector<ScenarioEmployee> employees;
};

struct ScenarioJob {
  int start_minute = 0;  // anchor of the run grid, minutes after midnight
  int every_minutes = 5;
  std::string caption;
};

struct Scenario {
  std::string name = "unnamed";

  // BioStar 2
  std::string bs2_login = "admin";
  std::string bs2_password = "admin123";
  std::string bs2_version = "2.9.6.17";
  std::vector<Bs2Group> groups;
  std::vector<Bs2CustomField> custom_fields;
  std::vector<Bs2Card> cards;  // unassigned cards (assigned ones come with their users)
  std::vector<ScenarioUser> users;
  std::vector<ScenarioDevice> devices;
  std::vector<Bs2Event> events;

  // Skello
  int page_size = 50;
  std::vector<ScenarioAccount> accounts;

  // Vendor service: credentials and whatever VendorFake::loadScenario reads.
  std::string vendor_user = "quendra";
  std::string vendor_password = "secret";
  nlohmann::json vendor = nlohmann::json::object();

  // The site's service
  std::string client_id = "SIM-0001";
  std::vector<std::string> punch_event_types{"4867"};
  std::string help = "[]";
  std::string version = AppVersionText();
  std::map<std::string, ScenarioJob> jobs;                      // by job name
  std::vector<std::pair<std::string, nlohmann::json>> options;  // name, value (in file order)

  size_t employeeCount() const;
};

// The text at a dotted path of an employee object, as the service reads it (a string as it is, JSON null as
// "null", anything else as compact JSON); "" when the path leads nowhere.
std::string employeeText(const nlohmann::ordered_json& employee, const std::string& path);
// The BioStar 2 user id of an employee: the text at the account's identifier path.
inline std::string employeeIdentifier(const ScenarioAccount& account, const ScenarioEmployee& employee) {
  return employeeText(employee.json, account.id_to_biostar);
}

// Reads a scenario; a missing member takes its default, a member of the wrong kind is a ScenarioError.
Scenario parseScenario(const nlohmann::json& document);
// Reads a scenario file (JSON); unreadable files and bad JSON are ScenarioErrors naming the file.
Scenario loadScenarioFile(const std::string& path);
// The built-in scenario: a small site with 3 devices in 2 time zones, 2 Skello accounts, a dozen users.
const std::string& defaultScenarioText();
Scenario defaultScenario();

}  // namespace sim
