#include "shared/foundation/settings_index.h"

#include <cctype>
#include <utility>

namespace settings {

namespace {

using T = ValueType;

constexpr std::string_view kInstallation = "installation (config import or set)";
constexpr std::string_view kNoFallback = "none: the reader fails or sends empty text";

const std::vector<SettingInfo> kIndex = {
    // ---- Installation values: no program writes them; present before the first use.
    {"client-id", T::Text, false, kNoFallback, kInstallation,
     "common module (ClientId) for the remote requests and the keep-alive step",
     "the installation's client identifier, sent to the vendor service as \"id_license\""},
    {"vendor-service-url", T::Text, false, kNoFallback, kInstallation, "vendor client",
     "vendor service base address (scheme, host, base path, no trailing \"/\")"},
    {"vendor-service-user", T::Text, false, kNoFallback, kInstallation, "vendor client",
     "user name of the vendor service's basic authentication"},
    {"vendor-service-password", T::Text, true, kNoFallback, kInstallation, "vendor client",
     "password of the vendor service's basic authentication, 64 hexadecimal characters"},
    {"endpoint_jwt_token", T::Text, false, kNoFallback, kInstallation, "Skello transport",
     "Skello token service (URL)"},
    {"endpoint_clocks", T::Text, false, kNoFallback, kInstallation,
     "Skello clock endpoints, punch posting (debug line)", "Skello clock resource (URL)"},
    {"endpoint_employees", T::Text, false, kNoFallback, kInstallation, "employee job, test page",
     "Skello employee list (URL)"},
    {"endpoint_organisations", T::Text, false, kNoFallback, kInstallation, "settings main window, test page",
     "Skello organisation collection (URL)"},
    {"event_type_punches", T::Text, false, kNoFallback, kInstallation,
     "punch job (and through it the remote requests)",
     "BioStar 2 event-type codes that count as punches, quoted and separated by commas"},
    {"event_export_path", T::Text, false, kNoFallback, kInstallation, "remote requests",
     "folder in which the BioStar 2 server leaves its export files"},
    {"help", T::Text, false, kNoFallback, kInstallation, "bottom panel",
     "help documents of the bottom panel's help menu (JSON array)"},
    {"version", T::Text, false, kNoFallback, kInstallation, "vendor client (UltimaVersio), version upgrade",
     "latest released version known to the installation"},

    // ---- Connection to BioStar 2
    {"bs2-api-protocol", T::Text, false, "\"https\"", "connection panel", "connection panel",
     "\"http\" or \"https\""},
    {"bs2-api-ip", T::Text, false,
     "derived from \"bs2-api-url\", else the first local IP address, else loopback", "connection panel",
     "connection panel", "BioStar 2 server address"},
    {"bs2-api-port", T::Text, false, "\"80\" for http, \"443\" for https", "connection panel",
     "connection panel", "REST port"},
    {"bs2-api-ta-port", T::Text, false, "\"3000\" for http, \"3002\" for https", "connection panel",
     "connection panel", "T&A API port"},
    {"bs2-api-url", T::Text, false, "none", "connection panel", "punch job, employee job, connection panel",
     "protocol + \"://\" + address + \":\" + port + \"/api/\""},
    {"bs2-api-ta-url", T::Text, false, "none", "connection panel", "none",
     "protocol + \"://\" + address + \":\" + T&A port + \"/tna/\""},
    {"bs2-userid", T::Text, false, "none", "connection panel", "punch job, employee job, connection panel",
     "BioStar 2 administrator login name"},
    {"bs2-password", T::Text, true, "none", "connection panel", "punch job, employee job, connection panel",
     "BioStar 2 administrator password"},
    {"bs2-api-ca-file", T::Text, false, "\"\": the system's certificate store", kInstallation,
     "BioStar 2 transport",
     "a PEM CA or certificate file to trust for the BioStar 2 server (e.g. its self-signed certificate)"},
    {"bs2-api-tls-no-verify", T::Boolean, false, "false: certificates are verified", kInstallation,
     "BioStar 2 transport",
     "true switches TLS certificate and host verification off for the BioStar 2 server"},

    // ---- Skello accounts: account n exists for n = 1 and every following n while its name is not empty.
    {"skello-api-name-<n>", T::Text, false, "\"\"", "multi-account editor",
     "punch posting, employee job, settings main window, test page",
     "account name; also the text matched against a user's \"Account\" custom field"},
    {"skello-api-url-<n>", T::Text, false, "\"\"", "multi-account editor",
     "employee job, settings main window, test page", "the account's Skello organisation id"},
    {"skello-api-key-<n>", T::Text, true, "\"\"", "multi-account editor", "Skello transport",
     "API key sent as \"X-API-Key\""},
    {"skello-api-access-token-<n>", T::Text, true, "\"\" (the first request then fetches one)",
     "Skello transport", "Skello transport", "cached access token"},
    {"skello_id_to_biostar_<n>", T::Text, false, "\"id\" in the editor; \"\" for readers",
     "multi-account editor", "punch posting, employee job",
     "Skello employee field that gives the BioStar 2 user id"},
    {"skello_field_title_<n>", T::Text, false, "\"\" (titles not managed)", "multi-account editor",
     "employee job", "Skello employee field copied into the user title"},
    {"skello_csn_card_<n>", T::Text, false, "\"\" (cards not managed)", "multi-account editor",
     "employee job", "Skello employee field that gives the CSN card number"},
    {"info_shop_ids_<n>", T::Text, false, "\"\"", "settings main window", "settings editor",
     "the account's shop ids, each in double quotes, separated by commas"},
    {"info_num_accounts_<n>", T::Text, false, "\"\"", "multi-account editor",
     "common module (installation info)", "account summary for the installation info"},

    // ---- Jobs (J = "refresh-punch" or "refresh-users")
    {"<J>-timer-periodically-start-time", T::Integer, false,
     "the reader fails; editor default 0 for refresh-punch, 2 for refresh-users", "timing editors",
     "scheduler", "anchor of the run grid, minutes after midnight"},
    {"<J>-timer-periodically-repetitions", T::Integer, false,
     "the reader fails; editor default 5 for refresh-punch, 30 for refresh-users", "timing editors",
     "scheduler", "minutes between runs, 1 to 1439"},
    {"<J>-timer-periodically-descripcio", T::Text, false,
     "\"\"; editor default \"Refresh punch\", \"Refresh users\"", "timing editors", "scheduler",
     "job caption in log lines"},
    {"<J>-timer-periodically-next", T::Binary, false, "the job is due", "scheduler", "scheduler",
     "next run, an 8-byte OLE Automation date"},

    // ---- Options (options page of the settings window)
    {"CB_autodefine_in", T::Boolean, false, "false", "options page", "punch posting", "rule AUTO-IN"},
    {"E_autodefine_in_worktime_hours", T::Text, false, "\"12\" shown; readers use 0", "options page",
     "punch posting", "AUTO-IN worktime limit in hours (digits)"},
    {"CB_autodefine_out", T::Boolean, false, "false", "options page", "punch posting", "rule AUTO-OUT"},
    {"E_autodefine_out_worktime_hours", T::Text, false, "\"12\" shown; readers use 0", "options page",
     "punch posting", "AUTO-OUT worktime limit in hours (digits)"},
    {"CB_add_users_from_skello_to_biostar", T::Boolean, false, "true shown; false for the non-raising read",
     "options page", "employee job", "create missing BioStar 2 users"},
    {"CB_delete_user_if_terminated_date", T::Integer, false, "1 shown; the reader fails", "options page",
     "employee job", "ended employees: 0 disable, 1 delete, 2 leave unchanged"},
    {"CB_update_name_from_skello_to_biostar", T::Boolean, false, "true shown; false for the non-raising read",
     "options page", "employee job", "update the user name"},
    {"CB_update_email_from_skello_to_biostar", T::Boolean, false, "false", "options page", "employee job",
     "take the e-mail from Skello"},
    {"CB_update_phone_from_skello_to_biostar", T::Boolean, false, "false", "options page", "employee job",
     "take the phone number from Skello"},
    {"CB_use_debug_info_in_log_file", T::Boolean, false, "false", "options page",
     "punch job, punch posting, employee job", "extra log lines"},
    {"CB_enable_multi_account", T::Boolean, false, "false", "options page", "employee job",
     "write the \"Account\" custom field on new users"},
    {"CB_enable_multi_account_id", T::Integer, false, "none: the reader fails", "options page",
     "employee job", "id of the BioStar 2 custom user field \"Account\""},
    {"CB_send_email_on_service_not_working", T::Boolean, false, "false", "options page", "keep-alive step",
     "pass the contact list with the keep-alive"},
    {"E_send_email_on_service_not_working", T::Text, false, "\"\"", "options page", "keep-alive step",
     "addresses separated by \";\""},
    {"CB_send_email_on_forced_attendance", T::Boolean, false, "false", "options page", "notifications",
     "e-mail on forced attendance"},
    {"E_send_email_on_forced_attendance", T::Text, false, "\"\"", "options page", "notifications",
     "addresses separated by \";\"; empty for the employee's own address"},
    {"CB_send_email_on_clock_not_sent", T::Boolean, false, "false", "options page", "notifications",
     "e-mail on a clock that cannot be sent"},
    {"E_send_email_on_clock_not_sent", T::Text, false, "\"\"", "options page", "notifications",
     "addresses separated by \";\"; empty for the employee's own address"},
    {"CB_log_files_storage_duration_days", T::Boolean, false, "true shown; false for the non-raising read",
     "options page", "employee job (log files)", "delete old log files at the end of an employee run"},
    {"E_log_files_storage_duration_days", T::Text, false, "\"60\"", "options page",
     "employee job (log files)", "age in days of the log files to delete (digits)"},

    // ---- Devices and user groups
    {"device_<dev>", T::Boolean, false, "false", "device editor",
     "punch job, device editor, user group selection", "the device's events are collected"},
    {"<dev>_ultim_llegit", T::Text, false, "\"2020-01-01T00:00:00.000+00:00\"", "device editor, punch job",
     "punch job, device editor", "read mark of the device (ISO 8601)"},
    {"<dev>_tnakey_<code>_url", T::Text, false, "\"\"", "device editor",
     "punch job, punch posting, device editor",
     "Skello action of the key: \"\", \"io\", \"in\", \"out\", \"break\""},
    {"<dev>_tnakey_<code>_id", T::Text, false, "\"\"", "device editor", "punch job, device editor",
     "id of the chosen action entry"},
    {"<dev>_tnakey_<code>_location_id", T::Text, false, "\"\" (\"0\" reads as \"\")", "device editor",
     "punch job, punch posting, device editor", "Skello shop id sent with a clock-in"},
    {"userGroup_<group>_<dev>", T::Boolean, false, "false", "user group selection", "punch job",
     "punches of the group's users at the device count"},
    {"userGroup_<group>", T::Boolean, false, "true", "user group selection", "user group selection",
     "the group's own box in the tree"},

    // ---- Figures written by the jobs (read by the installation info)
    {"info_biostar_version", T::Text, false, "\"\"", "employee job", "common module (installation info)",
     "BioStar 2 server version from the login answer"},
    {"info_num_devices", T::Text, false, "\"\"", "punch job", "common module (installation info)",
     "number of BioStar 2 devices"},
    {"info_num_ta_devices", T::Text, false, "\"\"", "punch job", "common module (installation info)",
     "number of devices selected for punches"},
    {"info_num_devices_<i>", T::Text, false, "\"\"", "punch job", "common module (installation info)",
     "description of the i-th device (JSON)"},
    {"info_num_accounts", T::Text, false, "\"\"", "employee job", "common module (installation info)",
     "accounts handled by the last complete employee run"},
    {"info_skello_users", T::Text, false, "\"\"", "employee job", "common module (installation info)",
     "employees handled by the last complete employee run"},

    // ---- Remote requests
    {"gestio_peticions__EVENTS", T::Text, false, "\"\": no export pending", "vendor client",
     "punch job (remote requests; cleared there)", "pending remote export request (JSON)"},

    // ---- Settings program window state
    {"Left", T::Integer, false, "0", "settings main window", "settings main window",
     "main window's left edge"},
    {"Top", T::Integer, false, "0", "settings main window", "settings main window", "main window's top edge"},
    {"Width", T::Integer, false, "the width for a client area of 570 by 605", "settings main window",
     "settings main window", "main window's outer width"},
    {"Height", T::Integer, false, "the height for a client area of 570 by 605", "settings main window",
     "settings main window", "main window's outer height"},
    {"WindowState", T::Integer, false, "0", "settings main window", "settings main window",
     "main window state: 0 normal, 1 minimised, 2 maximised"},
    {"FDevSCT.Width", T::Integer, false, "890", "device editor", "device editor",
     "device editor's client width"},
    {"FDevSCT.Height", T::Integer, false, "550", "device editor", "device editor",
     "device editor's client height"},
    {"FStartDate.Width", T::Integer, false, "196", "start-date dialog", "nobody",
     "start-date dialog's client width, stored when it closes"},
    {"FStartDate.Height", T::Integer, false, "130", "start-date dialog", "nobody",
     "start-date dialog's client height, stored when it closes"},
    {"language", T::Text, false, "\"ENG\"", "settings main window, bottom panel",
     "version upgrade, bottom panel", "\"CAT\", \"ENG\" or \"ESP\""},
};

// A pattern's placeholders: what one of them stands for.
enum class Slot { None, Digits, NoUnderscore, Job };

Slot slotAt(std::string_view pattern, size_t i, size_t& length) {
  static const std::pair<std::string_view, Slot> placeholders[] = {
      {"<n>", Slot::Digits},         {"<i>", Slot::Digits},           {"<code>", Slot::Digits},
      {"<dev>", Slot::NoUnderscore}, {"<group>", Slot::NoUnderscore}, {"<J>", Slot::Job},
  };
  for (const auto& [token, slot] : placeholders) {
    if (pattern.substr(i, token.size()) == token) {
      length = token.size();
      return slot;
    }
  }
  return Slot::None;
}

bool sameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (!sameLetter(text[i], prefix[i])) return false;
  return true;
}

// Whether `text` matches `pattern` (case-insensitive): literal characters match themselves, <n> <i> <code>
// one or more digits, <dev> <group> one or more characters other than "_", <J> a job name. The recursion
// goes one level per placeholder of the pattern (at most three), never per character of the text.
bool matches(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0;
  while (p < pattern.size()) {
    size_t token = 0;
    const Slot slot = slotAt(pattern, p, token);
    if (slot == Slot::None) {
      if (t >= text.size() || !sameLetter(pattern[p], text[t])) return false;
      ++p;
      ++t;
      continue;
    }
    const std::string_view rest = pattern.substr(p + token);
    if (slot == Slot::Job) {
      for (const std::string_view job : {"refresh-punch", "refresh-users"})
        if (startsWithNoCase(text.substr(t), job) && matches(rest, text.substr(t + job.size()))) return true;
      return false;
    }
    auto fits = [slot](char c) {
      return slot == Slot::Digits ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c != '_';
    };
    size_t run = 0;
    while (t + run < text.size() && fits(text[t + run])) ++run;
    for (size_t taken = run; taken >= 1; --taken)
      if (matches(rest, text.substr(t + taken))) return true;
    return false;
  }
  return t == text.size();
}

std::string numbered(std::string_view prefix, int n) {
  return std::string(prefix) + std::to_string(n);
}

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const auto part : parts) out += part;
  return out;
}

}  // namespace

const std::vector<SettingInfo>& all() {
  return kIndex;
}

const SettingInfo* find(std::string_view name) {
  for (const auto& entry : kIndex)
    if (matches(entry.name, name)) return &entry;
  return nullptr;
}

bool isScrambled(std::string_view name) {
  const SettingInfo* info = find(name);
  return info != nullptr && info->scrambled;
}

std::string skelloApiName(int n) {
  return numbered("skello-api-name-", n);
}
std::string skelloApiUrl(int n) {
  return numbered("skello-api-url-", n);
}
std::string skelloApiKey(int n) {
  return numbered("skello-api-key-", n);
}
std::string skelloApiAccessToken(int n) {
  return numbered("skello-api-access-token-", n);
}
std::string skelloIdToBiostar(int n) {
  return numbered("skello_id_to_biostar_", n);
}
std::string skelloFieldTitle(int n) {
  return numbered("skello_field_title_", n);
}
std::string skelloCsnCard(int n) {
  return numbered("skello_csn_card_", n);
}
std::string infoShopIds(int n) {
  return numbered("info_shop_ids_", n);
}
std::string infoNumAccountsOf(int n) {
  return numbered("info_num_accounts_", n);
}

std::string jobStartTime(std::string_view job) {
  return joined({job, "-timer-periodically-start-time"});
}
std::string jobRepetitions(std::string_view job) {
  return joined({job, "-timer-periodically-repetitions"});
}
std::string jobDescripcio(std::string_view job) {
  return joined({job, "-timer-periodically-descripcio"});
}
std::string jobNext(std::string_view job) {
  return joined({job, "-timer-periodically-next"});
}

std::string deviceSelected(std::string_view dev) {
  return joined({"device_", dev});
}
std::string deviceUltimLlegit(std::string_view dev) {
  return joined({dev, "_ultim_llegit"});
}
std::string tnaKeyUrl(std::string_view dev, std::string_view code) {
  return joined({dev, "_tnakey_", code, "_url"});
}
std::string tnaKeyId(std::string_view dev, std::string_view code) {
  return joined({dev, "_tnakey_", code, "_id"});
}
std::string tnaKeyLocationId(std::string_view dev, std::string_view code) {
  return joined({dev, "_tnakey_", code, "_location_id"});
}
std::string userGroupDevice(std::string_view group, std::string_view dev) {
  return joined({"userGroup_", group, "_", dev});
}
std::string userGroup(std::string_view group) {
  return joined({"userGroup_", group});
}

std::string infoNumDevicesOf(int i) {
  return numbered("info_num_devices_", i);
}

}  // namespace settings
