// Writing the installation values of a simulated site as a `config import` file.
#include "tools/sim/install_config.h"

#include <sstream>

#include "shared/foundation/settings_index.h"

namespace sim {

namespace {

using json = nlohmann::json;

// Collects the file in memory as "name=value" lines. Each setting passes through line(), which
// holds the one check against line breaks, so a new kind of value should go through it too.
class ConfigWriter {
 public:
  void section(const std::string& title) { out_ << "\n# ---- " << title << "\n"; }
  void text(const std::string& name, const std::string& value) {
    // "secret:abc" is written as "text:secret:abc" so that it stays plain text, while a URL keeps
    // its form because "https" is not a type prefix.
    line(name, needsTextPrefix(value) ? "text:" + value : value);
  }
  // The prefix marks the type only; the value itself stands readable in the output.
  void secret(const std::string& name, const std::string& value) { line(name, "secret:" + value); }
  void boolean(const std::string& name, bool value) { line(name, value ? "boolean:true" : "boolean:false"); }
  void integer(const std::string& name, long long value) { line(name, "integer:" + std::to_string(value)); }
  // A comment stays one line: line breaks in the text (a device name, a site name) become spaces.
  void comment(std::string text) {
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    out_ << "# " << text << "\n";
  }
  std::string str() const { return out_.str(); }

 private:
  // A value that starts like a type prefix ("secret:…") would be read as one.
  static bool needsTextPrefix(const std::string& value) {
    // Only the part before the first colon counts, compared exactly and with case.
    const auto colon = value.find(':');
    if (colon == std::string::npos) return false;
    const std::string head = value.substr(0, colon);
    return head == "text" || head == "integer" || head == "boolean" || head == "secret";
  }
  void line(const std::string& name, const std::string& value) {
    // A break would start a new line that reads as another setting, so it is refused, whereas in a
    // comment it is merely replaced. The message names the setting but leaves out the value, which
    // may be a secret.
    if (value.find_first_of("\r\n") != std::string::npos)
      throw ScenarioError(name + ": a value of the configuration folder cannot hold a line break here");
    out_ << name << "=" << value << "\n";
  }
  std::ostringstream out_;
};

// Items 4867 and 4097 with a single quote give '4867','4097'; an empty list gives an empty text.
// `out` is empty only before the first item, because even an empty item adds its two quotes.
std::string quotedList(const std::vector<std::string>& items, char quote) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + std::string(1, quote) + item + quote;
  return out;
}

// Dumping a string would add JSON quotes, so strings are taken as they are: the number 101 and the
// text "101" both give 101.
std::string jsonText(const json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// The settings index, not the JSON type, decides how a value is written, and an unknown name is an
// error, so a misspelt option does not slip into the file.
void writeOption(ConfigWriter& w, const std::string& name, const json& value) {
  const std::string where = "service.options." + name;
  const settings::SettingInfo* info = settings::find(name);
  if (info == nullptr) throw ScenarioError(where + ": not a value of the configuration folder");
  // Tested before the type, so a scrambled setting is written as a secret whatever its declared
  // type.
  if (info->scrambled) {
    if (!value.is_string()) throw ScenarioError(where + ": a secret is a text");
    return w.secret(name, value.get<std::string>());
  }
  switch (info->type) {
    case settings::ValueType::Boolean:
      if (value.is_boolean()) return w.boolean(name, value.get<bool>());
      // Numbers are accepted as switches too: 0 is false, and 1 or any other whole number is true.
      if (value.is_number_integer()) return w.boolean(name, value.get<long long>() != 0);
      throw ScenarioError(where + ": expected true or false");
    case settings::ValueType::Integer:
      // A quoted number such as "12" is refused here; it is accepted only where the setting is a
      // text.
      if (value.is_number_integer()) return w.integer(name, value.get<long long>());
      throw ScenarioError(where + ": expected a whole number");
    case settings::ValueType::Binary:
      throw ScenarioError(where + ": written by the scheduler, not by an installation");
    case settings::ValueType::Text:
      break;
  }
  // A text setting takes any JSON value: 60 becomes "60", and a list or object becomes compact
  // JSON.
  w.text(name, jsonText(value));
}

void writeInstallation(ConfigWriter& w, const Scenario& s, const SimEndpoints& e) {
  w.section("Installation values");
  w.text(settings::client_id, s.client_id);
  w.text(settings::vendor_service_url, e.vendor_url);
  w.text(settings::vendor_service_user, s.vendor_user);
  w.secret(settings::vendor_service_password, s.vendor_password);
  w.text(settings::endpoint_jwt_token, e.skello_token_url);
  w.text(settings::endpoint_clocks, e.skello_clocks_url);
  w.text(settings::endpoint_employees, e.skello_employees_url);
  w.text(settings::endpoint_organisations, e.skello_organisations_url);
  w.text(settings::event_type_punches, quotedList(s.punch_event_types, '\''));
  w.text(settings::event_export_path, e.export_folder);
  w.text(settings::help, s.help);
  w.text(settings::version, s.version);
}

// The simulated server has a single port, so the main and the "ta" settings both get it and differ
// only in the path of their URLs.
void writeConnection(ConfigWriter& w, const Scenario& s, const SimEndpoints& e) {
  w.section("Connection to BioStar 2");
  const std::string port = std::to_string(e.biostar_port);
  const std::string base = e.biostar_protocol + "://127.0.0.1:" + port;
  w.text(settings::bs2_api_protocol, e.biostar_protocol);
  w.text(settings::bs2_api_ip, "127.0.0.1");
  w.text(settings::bs2_api_port, port);
  w.text(settings::bs2_api_ta_port, port);
  w.text(settings::bs2_api_url, base + "/api/");
  w.text(settings::bs2_api_ta_url, base + "/tna/");
  w.text(settings::bs2_userid, s.bs2_login);
  w.secret(settings::bs2_password, s.bs2_password);
  w.text(settings::bs2_api_ca_file, e.biostar_ca_file);
  w.boolean(settings::bs2_api_tls_no_verify, false);
}

void writeAccounts(ConfigWriter& w, const Scenario& s) {
  w.section("Skello accounts");
  for (size_t i = 0; i < s.accounts.size(); ++i) {
    const ScenarioAccount& a = s.accounts[i];
    // Setting names count accounts from 1, while the error below shows the index from 0, as in the
    // scenario's list: a second account without a name is reported as skello.accounts[1].
    const int n = static_cast<int>(i) + 1;
    if (n > 1 && a.name.empty())
      throw ScenarioError("skello.accounts[" + std::to_string(i) +
                          "]: only the first account may be unnamed");
    std::vector<std::string> shops;
    for (const auto& shop : a.shops) shops.push_back(jsonText(shop["shopId"]));
    w.text(settings::skelloApiName(n), a.name);
    w.text(settings::skelloApiUrl(n), a.organisation);
    w.secret(settings::skelloApiKey(n), a.api_key);
    w.text(settings::skelloIdToBiostar(n), a.id_to_biostar);
    w.text(settings::skelloFieldTitle(n), a.title_field);
    w.text(settings::skelloCsnCard(n), a.csn_card_field);
    w.text(settings::infoShopIds(n), quotedList(shops, '"'));
  }
}

// Key settings are named by device and key code together, so two devices can use the same code
// without clashing.
void writeDevices(ConfigWriter& w, const Scenario& s) {
  w.section("Devices, T&A keys and user groups");
  for (const ScenarioDevice& d : s.devices) {
    const std::string& dev = d.device.id;
    w.comment(d.device.name);
    w.boolean(settings::deviceSelected(dev), d.selected);
    for (const ScenarioKey& key : d.keys) {
      const std::string code = std::to_string(key.code);
      w.text(settings::tnaKeyUrl(dev, code), key.action);
      w.text(settings::tnaKeyId(dev, code), "");
      w.text(settings::tnaKeyLocationId(dev, code), key.shop);
    }
    // Only the listed pairs get a line; a group left out is not written as false.
    for (const std::string& group : d.user_groups) w.boolean(settings::userGroupDevice(group, dev), true);
  }
}

void writeJobs(ConfigWriter& w, const Scenario& s) {
  w.section("Jobs");
  for (const auto& [job, j] : s.jobs) {
    w.integer(settings::jobStartTime(job), j.start_minute);
    w.integer(settings::jobRepetitions(job), j.every_minutes);
    w.text(settings::jobDescripcio(job), j.caption);
  }
}

}  // namespace

// Builds the whole text before returning it, so a ScenarioError from any step leaves the caller
// with no half-written result. Options come last, and one that names a setting already written
// above adds a second line for it instead of replacing the first.
std::string installConfig(const Scenario& scenario, const SimEndpoints& endpoints) {
  ConfigWriter w;
  w.comment("BS2 Quendra installation values for the simulated site \"" + scenario.name + "\".");
  w.comment("Load them with: BS2_Quendra config import FILE");
  writeInstallation(w, scenario, endpoints);
  writeConnection(w, scenario, endpoints);
  writeAccounts(w, scenario);
  writeDevices(w, scenario);
  writeJobs(w, scenario);
  w.section("Options");
  for (const auto& [name, value] : scenario.options) writeOption(w, name, value);
  return w.str();
}

}  // namespace sim
