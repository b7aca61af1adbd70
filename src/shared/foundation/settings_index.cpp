/*
 * Describes configuration values in one constant table, answers lookups by name against it, and
 * builds the names that carry a number, job, device or group. Both directions share the pattern
 * constants: a builder fills the placeholders, and a lookup runs a concrete name through the
 * matcher, so a name built from well-formed parts finds its entry again. A lookup goes through the
 * table from the top and stops at the first match. No setting is read or stored here, and the
 * texts about defaults, writers and readers are descriptions that this code does not apply. The
 * table is built during static initialisation, so static initialisers in other source files must
 * not depend on it.
 */
#include "shared/foundation/settings_index.h"

#include <cctype>
#include <utility>

namespace settings {

namespace {

using T = ValueType;

// The patterns of the built names: the table lists them and the builders fill in their placeholders.
constexpr std::string_view kSkelloApiName = "skello-api-name-<n>";
// In a lookup <n> needs at least one digit and nothing after it: "skello-api-url-12" matches,
// "skello-api-url-" and "skello-api-url-1a" do not.
constexpr std::string_view kSkelloApiUrl = "skello-api-url-<n>";
// Editing a pattern changes the name the builder returns and the name find recognises together; a
// value already stored under the old name would then no longer be reached.
constexpr std::string_view kSkelloApiKey = "skello-api-key-<n>";
constexpr std::string_view kSkelloApiAccessToken = "skello-api-access-token-<n>";
constexpr std::string_view kSkelloIdToBiostar = "skello_id_to_biostar_<n>";
constexpr std::string_view kSkelloFieldTitle = "skello_field_title_<n>";
constexpr std::string_view kSkelloCsnCard = "skello_csn_card_<n>";
constexpr std::string_view kInfoShopIds = "info_shop_ids_<n>";
// Lives beside the plain name "info_num_accounts": this pattern requires "_" and a digit after
// that text, and the plain entry allows nothing after it, so no name matches both.
constexpr std::string_view kInfoNumAccountsOf = "info_num_accounts_<n>";
// The job name comes first and itself contains a hyphen, so <J> is matched against the two known
// job names and not by searching for a separator.
constexpr std::string_view kJobStartTime = "<J>-timer-periodically-start-time";
constexpr std::string_view kJobRepetitions = "<J>-timer-periodically-repetitions";
constexpr std::string_view kJobDescripcio = "<J>-timer-periodically-descripcio";
constexpr std::string_view kJobNext = "<J>-timer-periodically-next";
// The device part may not contain "_": "device_541" matches, while "device_5_41" finds no entry
// through this pattern.
constexpr std::string_view kDeviceSelected = "device_<dev>";
// Here the device part leads, so it runs up to the first "_" of the name: in "541_ultim_llegit" it
// is "541".
constexpr std::string_view kDeviceUltimLlegit = "<dev>_ultim_llegit";
constexpr std::string_view kTnaKeyUrl = "<dev>_tnakey_<code>_url";
constexpr std::string_view kTnaKeyId = "<dev>_tnakey_<code>_id";
// Does not clash with the "_id" pattern above: there "_id" must follow the digits directly, while
// here "_location_id" does.
constexpr std::string_view kTnaKeyLocationId = "<dev>_tnakey_<code>_location_id";
// The ban on "_" inside <group> and <dev> keeps this apart from the shorter group pattern:
// "userGroup_4_541" can only be group 4 with device 541, and "userGroup_4" can only be the group
// alone.
constexpr std::string_view kUserGroupDevice = "userGroup_<group>_<dev>";
constexpr std::string_view kUserGroup = "userGroup_<group>";
constexpr std::string_view kInfoNumDevicesOf = "info_num_devices_<i>";

// Shared wording for the rows whose value is set up from outside the programs, so that they all
// read the same.
constexpr std::string_view kInstallation = "installation (config import or set)";
constexpr std::string_view kNoFallback = "none: the reader fails or sends empty text";

// Each row is filled by position in the order of SettingInfo's fields: name, type, scrambled,
// when_absent, written_by, read_by, meaning. The three middle texts and the last are all string
// views, so swapped columns still compile. Rows hold views, not copies: plain names point into the
// header's inline constants, which are defined earlier and therefore constructed first, and
// pattern names point to literals. A value that is stored scrambled needs true in the third
// column, because isScrambled knows it only from here.
const std::vector<SettingInfo> kIndex = {
    // ---- Installation values: no program writes them; present before the first use.
    {client_id, T::Text, false, kNoFallback, kInstallation,
     "common module (ClientId) for the remote requests and the keep-alive step",
     "the installation's client identifier, sent to the vendor service as \"id_license\""},
    {vendor_service_url, T::Text, false, kNoFallback, kInstallation, "vendor client",
     "vendor service base address (scheme, host, base path, no trailing \"/\")"},
    {vendor_service_user, T::Text, false, kNoFallback, kInstallation, "vendor client",
     "user name of the vendor service's basic authentication"},
    {vendor_service_password, T::Text, true, kNoFallback, kInstallation, "vendor client",
     "password of the vendor service's basic authentication, 64 hexadecimal characters"},
    {endpoint_jwt_token, T::Text, false, kNoFallback, kInstallation, "Skello transport",
     "Skello token service (URL)"},
    {endpoint_clocks, T::Text, false, kNoFallback, kInstallation,
     "Skello clock endpoints, punch posting (debug line)", "Skello clock resource (URL)"},
    {endpoint_employees, T::Text, false, kNoFallback, kInstallation, "employee job, test page",
     "Skello employee list (URL)"},
    {endpoint_organisations, T::Text, false, kNoFallback, kInstallation, "settings main window, test page",
     "Skello organisation collection (URL)"},
    {event_type_punches, T::Text, false, kNoFallback, kInstallation,
     "punch job (and through it the remote requests)",
     "BioStar 2 event-type codes that count as punches, quoted and separated by commas"},
    {event_export_path, T::Text, false, kNoFallback, kInstallation, "remote requests",
     "folder in which the BioStar 2 server leaves its export files"},
    {help, T::Text, false, kNoFallback, kInstallation, "bottom panel",
     "help documents of the bottom panel's help menu (JSON array)"},
    {version, T::Text, false, kNoFallback, kInstallation, "vendor client (UltimaVersio), version upgrade",
     "latest released version known to the installation"},

    // ---- Connection to BioStar 2
    {bs2_api_protocol, T::Text, false, "\"https\"", "connection panel", "connection panel",
     "\"http\" or \"https\""},
    {bs2_api_ip, T::Text, false,
     "derived from \"bs2-api-url\", else the first local IP address, else loopback", "connection panel",
     "connection panel", "BioStar 2 server address"},
    {bs2_api_port, T::Text, false, "\"80\" for http, \"443\" for https", "connection panel",
     "connection panel", "REST port"},
    {bs2_api_ta_port, T::Text, false, "\"3000\" for http, \"3002\" for https", "connection panel",
     "connection panel", "T&A API port"},
    {bs2_api_url, T::Text, false, "none", "connection panel", "punch job, employee job, connection panel",
     "protocol + \"://\" + address + \":\" + port + \"/api/\""},
    {bs2_api_ta_url, T::Text, false, "none", "connection panel", "none",
     "protocol + \"://\" + address + \":\" + T&A port + \"/tna/\""},
    {bs2_userid, T::Text, false, "none", "connection panel", "punch job, employee job, connection panel",
     "BioStar 2 administrator login name"},
    {bs2_password, T::Text, true, "none", "connection panel", "punch job, employee job, connection panel",
     "BioStar 2 administrator password"},
    {bs2_api_ca_file, T::Text, false, "\"\": the system's certificate store", kInstallation,
     "BioStar 2 transport",
     "a PEM CA or certificate file to trust for the BioStar 2 server (e.g. its self-signed certificate)"},
    {bs2_api_tls_no_verify, T::Boolean, false, "false: certificates are verified", kInstallation,
     "BioStar 2 transport",
     "true switches TLS certificate and host verification off for the BioStar 2 server"},

    // ---- Skello accounts: account n exists for n = 1 and every following n while its name is not empty.
    {kSkelloApiName, T::Text, false, "\"\"", "multi-account editor",
     "punch posting, employee job, settings main window, test page",
     "account name; also the text matched against a user's \"Account\" custom field"},
    {kSkelloApiUrl, T::Text, false, "\"\"", "multi-account editor",
     "employee job, settings main window, test page", "the account's Skello organisation id"},
    {kSkelloApiKey, T::Text, true, "\"\"", "multi-account editor", "Skello transport",
     "API key sent as \"X-API-Key\""},
    {kSkelloApiAccessToken, T::Text, true, "\"\" (the first request then fetches one)", "Skello transport",
     "Skello transport", "cached access token"},
    {kSkelloIdToBiostar, T::Text, false, "\"id\" in the editor; \"\" for readers", "multi-account editor",
     "punch posting, employee job", "Skello employee field that gives the BioStar 2 user id"},
    {kSkelloFieldTitle, T::Text, false, "\"\" (titles not managed)", "multi-account editor", "employee job",
     "Skello employee field copied into the user title"},
    {kSkelloCsnCard, T::Text, false, "\"\" (cards not managed)", "multi-account editor", "employee job",
     "Skello employee field that gives the CSN card number"},
    {kInfoShopIds, T::Text, false, "\"\"", "settings main window", "settings editor",
     "the account's shop ids, each in double quotes, separated by commas"},
    {kInfoNumAccountsOf, T::Text, false, "\"\"", "multi-account editor", "common module (installation info)",
     "account summary for the installation info"},

    // ---- Jobs (J = "refresh-punch" or "refresh-users")
    {kJobStartTime, T::Integer, false,
     "the reader fails; editor default 0 for refresh-punch, 2 for refresh-users", "timing editors",
     "scheduler", "anchor of the run grid, minutes after midnight"},
    {kJobRepetitions, T::Integer, false,
     "the reader fails; editor default 5 for refresh-punch, 30 for refresh-users", "timing editors",
     "scheduler", "minutes between runs, 1 to 1439"},
    {kJobDescripcio, T::Text, false, "\"\"; editor default \"Refresh punch\", \"Refresh users\"",
     "timing editors", "scheduler", "job caption in log lines"},
    {kJobNext, T::Binary, false, "the job is due", "scheduler", "scheduler",
     "next run, an 8-byte OLE Automation date"},

    // ---- Options (options page of the settings window)
    {CB_autodefine_in, T::Boolean, false, "false", "options page", "punch posting", "rule AUTO-IN"},
    {E_autodefine_in_worktime_hours, T::Text, false,
     "\"12\": shown and stored by the first load; readers use 12 (also for \"\")", "options page",
     "punch posting", "AUTO-IN worktime limit in hours (digits)"},
    {CB_autodefine_out, T::Boolean, false, "false", "options page", "punch posting", "rule AUTO-OUT"},
    {E_autodefine_out_worktime_hours, T::Text, false,
     "\"12\": shown and stored by the first load; readers use 12 (also for \"\")", "options page",
     "punch posting", "AUTO-OUT worktime limit in hours (digits)"},
    {CB_add_users_from_skello_to_biostar, T::Boolean, false, "true shown; false for the non-raising read",
     "options page", "employee job", "create missing BioStar 2 users"},
    {CB_delete_user_if_terminated_date, T::Integer, false, "1 shown; the reader fails", "options page",
     "employee job", "ended employees: 0 disable, 1 delete, 2 leave unchanged"},
    {CB_update_name_from_skello_to_biostar, T::Boolean, false, "true shown; false for the non-raising read",
     "options page", "employee job", "update the user name"},
    {CB_update_email_from_skello_to_biostar, T::Boolean, false, "false", "options page", "employee job",
     "take the e-mail from Skello"},
    {CB_update_phone_from_skello_to_biostar, T::Boolean, false, "false", "options page", "employee job",
     "take the phone number from Skello"},
    {CB_use_debug_info_in_log_file, T::Boolean, false, "false", "options page",
     "punch job, punch posting, employee job", "extra log lines"},
    {CB_enable_multi_account, T::Boolean, false, "false", "options page", "employee job",
     "write the \"Account\" custom field on new users"},
    {CB_enable_multi_account_id, T::Integer, false, "none: the reader fails", "options page", "employee job",
     "id of the BioStar 2 custom user field \"Account\""},
    {CB_send_email_on_service_not_working, T::Boolean, false, "false", "options page", "keep-alive step",
     "pass the contact list with the keep-alive"},
    {E_send_email_on_service_not_working, T::Text, false, "\"\"", "options page", "keep-alive step",
     "addresses separated by \";\""},
    {CB_send_email_on_forced_attendance, T::Boolean, false, "false", "options page", "notifications",
     "e-mail on forced attendance"},
    {E_send_email_on_forced_attendance, T::Text, false, "\"\"", "options page", "notifications",
     "addresses separated by \";\"; empty for the employee's own address"},
    {CB_send_email_on_clock_not_sent, T::Boolean, false, "false", "options page", "notifications",
     "e-mail on a clock that cannot be sent"},
    {E_send_email_on_clock_not_sent, T::Text, false, "\"\"", "options page", "notifications",
     "addresses separated by \";\"; empty for the employee's own address"},
    {CB_log_files_storage_duration_days, T::Boolean, false,
     "true: shown and stored by the first load; readers use true", "options page", "employee job (log files)",
     "delete old log files at the end of an employee run"},
    {E_log_files_storage_duration_days, T::Text, false,
     "\"60\": stored by the first load; readers use 60 (also for \"\")", "options page",
     "employee job (log files)", "age in days of the log files to delete (digits)"},
    {E_punch_set_aside_runs, T::Integer, false, "3 (also for a value below 1)", "config set",
     "punch draining",
     "runs in a row a queued punch may fail (Skello or BioStar 2 answering it with an error) before it is "
     "set aside"},

    // ---- Devices and user groups
    {kDeviceSelected, T::Boolean, false, "false", "device editor",
     "punch job, device editor, user group selection", "the device's events are collected"},
    {kDeviceUltimLlegit, T::Text, false, "\"2020-01-01T00:00:00.000+00:00\"", "device editor, punch job",
     "punch job, device editor", "read mark of the device (ISO 8601)"},
    {kTnaKeyUrl, T::Text, false, "\"\"", "device editor", "punch job, punch posting, device editor",
     "Skello action of the key: \"\", \"io\", \"in\", \"out\", \"break\""},
    {kTnaKeyId, T::Text, false, "\"\"", "device editor", "punch job, device editor",
     "id of the chosen action entry"},
    {kTnaKeyLocationId, T::Text, false, "\"\" (\"0\" reads as \"\")", "device editor",
     "punch job, punch posting, device editor", "Skello shop id sent with a clock-in"},
    {kUserGroupDevice, T::Boolean, false, "false", "user group selection", "punch job",
     "punches of the group's users at the device count"},
    {kUserGroup, T::Boolean, false, "true", "user group selection", "user group selection",
     "the group's own box in the tree"},

    // ---- Figures written by the jobs (read by the installation info)
    {info_biostar_version, T::Text, false, "\"\"", "employee job", "common module (installation info)",
     "BioStar 2 server version from the login answer"},
    {info_num_devices, T::Text, false, "\"\"", "punch job", "common module (installation info)",
     "number of BioStar 2 devices"},
    {info_num_ta_devices, T::Text, false, "\"\"", "punch job", "common module (installation info)",
     "number of devices selected for punches"},
    {kInfoNumDevicesOf, T::Text, false, "\"\"", "punch job", "common module (installation info)",
     "description of the i-th device (JSON)"},
    {info_num_accounts, T::Text, false, "\"\"", "employee job", "common module (installation info)",
     "accounts handled by the last complete employee run"},
    {info_skello_users, T::Text, false, "\"\"", "employee job", "common module (installation info)",
     "employees handled by the last complete employee run"},

    // ---- Remote requests
    {gestio_peticions_EVENTS, T::Text, false, "\"\": no export pending", "vendor client",
     "punch job (remote requests; cleared there)", "pending remote export request (JSON)"},

    // ---- Settings program window state
    {Left, T::Integer, false, "0", "settings main window", "settings main window", "main window's left edge"},
    {Top, T::Integer, false, "0", "settings main window", "settings main window", "main window's top edge"},
    {Width, T::Integer, false, "the width for a client area of 570 by 605", "settings main window",
     "settings main window", "main window's outer width"},
    {Height, T::Integer, false, "the height for a client area of 570 by 605", "settings main window",
     "settings main window", "main window's outer height"},
    {WindowState, T::Integer, false, "0", "settings main window", "settings main window",
     "main window state: 0 normal, 1 minimised, 2 maximised"},
    {FDevSCT_Width, T::Integer, false, "890", "device editor", "device editor",
     "device editor's client width"},
    {FDevSCT_Height, T::Integer, false, "550", "device editor", "device editor",
     "device editor's client height"},
    {FStartDate_Width, T::Integer, false, "196", "start-date dialog", "nobody",
     "start-date dialog's client width, stored when it closes"},
    {FStartDate_Height, T::Integer, false, "130", "start-date dialog", "nobody",
     "start-date dialog's client height, stored when it closes"},
    {language, T::Text, false, "\"ENG\"", "settings main window, bottom panel",
     "version upgrade, bottom panel", "\"CAT\", \"ENG\" or \"ESP\""},
};

// A pattern's placeholders: what one of them stands for.
enum class Slot { None, Digits, NoUnderscore, Job };

// Tells whether a placeholder starts at position i of the pattern and, if so, sets length to its
// size including the angle brackets. On Slot::None length is left untouched. The position must not
// lie beyond the end of the pattern, or substr throws.
Slot slotAt(std::string_view pattern, size_t i, size_t& length) {
  // The matcher knows only the tokens listed here, whereas filled replaces whatever stands between
  // "<" and ">". A new kind of placeholder must be added to this list, or its builder would
  // produce names that find compares with the literal token and misses.
  static const std::pair<std::string_view, Slot> placeholders[] = {
      {"<n>", Slot::Digits},         {"<i>", Slot::Digits},           {"<code>", Slot::Digits},
      {"<dev>", Slot::NoUnderscore}, {"<group>", Slot::NoUnderscore}, {"<J>", Slot::Job},
  };
  for (const auto& [token, slot] : placeholders) {
    // Near the end of the pattern substr returns fewer characters, so a token that does not fit
    // simply compares unequal.
    if (pattern.substr(i, token.size()) == token) {
      length = token.size();
      return slot;
    }
  }
  return Slot::None;
}

bool sameLetter(char a, char b) {
  // The casts matter because std::tolower is undefined for negative values other than EOF, which a
  // plain char can hold for non-ASCII bytes. The comparison goes byte by byte, so a multi-byte
  // character is not folded as a unit.
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  // The length test must come first, since the loop indexes text up to the size of the prefix. An
  // empty prefix is accepted for any text.
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (!sameLetter(text[i], prefix[i])) return false;
  return true;
}

// Whether `text` matches `pattern` (case-insensitive): literal characters match themselves, <n> <i> <code>
// one or more digits, <dev> <group> one or more characters other than "_", <J> a job name. The recursion
// goes one level per placeholder of the pattern (at most three), never per character of the text.
bool matches(std::string_view pattern, std::string_view text) {
  // p walks the pattern and t the text. t moves only after a character has been checked, so it
  // never exceeds text.size() and the substr calls below stay in range. For "541_tnakey_3_url" the
  // first placeholder takes "541", the recursive call compares "_tnakey_" literally, and the next
  // one takes "3" and leaves "_url".
  size_t p = 0, t = 0;
  while (p < pattern.size()) {
    size_t token = 0;
    const Slot slot = slotAt(pattern, p, token);
    if (slot == Slot::None) {
      // Text that ends before the pattern does is a mismatch, so an empty name matches no entry of
      // the table.
      if (t >= text.size() || !sameLetter(pattern[p], text[t])) return false;
      ++p;
      ++t;
      continue;
    }
    // What follows the placeholder is matched by a fresh call on the remaining text, so this call
    // returns from one of the branches below and does not continue its loop.
    const std::string_view rest = pattern.substr(p + token);
    if (slot == Slot::Job) {
      // The job names differ in their last five letters, so at most one can fit. In
      // "refresh-users-timer-periodically-next" the second one does, and
      // "-timer-periodically-next" is left for the recursive call. A further job must be added
      // here before find can recognise its settings.
      for (const std::string& job : {job_refresh_punch, job_refresh_users})
        if (startsWithNoCase(text.substr(t), job) && matches(rest, text.substr(t + job.size()))) return true;
      return false;
    }
    // Chooses the characters the placeholder may take: decimal digits, or anything but "_". The
    // second kind also accepts hyphens, dots and spaces.
    auto fits = [slot](char c) {
      return slot == Slot::Digits ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c != '_';
    };
    // Counts the longest stretch of acceptable characters. If it is zero, the loop after it does
    // not run and the match fails, which is how a placeholder comes to need at least one
    // character.
    size_t run = 0;
    while (t + run < text.size() && fits(text[t + run])) ++run;
    // Tries the longest stretch first and then gives characters back. In the present patterns a
    // digit or device placeholder is followed by "_" or by the end, so only the full stretch can
    // succeed; the shorter tries matter for a pattern where a character of the stretch could also
    // begin the rest.
    for (size_t taken = run; taken >= 1; --taken)
      if (matches(rest, text.substr(t + taken))) return true;
    return false;
  }
  // The whole text must be used up. Without this test "client-id2" would be accepted for
  // "client-id".
  return t == text.size();
}

// The pattern with its placeholders ("<n>", "<dev>", ...) replaced by the values, in order.
std::string filled(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (size_t i = 0; i < pattern.size();) {
    // A "<" with no ">" after it is no placeholder and is copied like any other character.
    const size_t close = pattern[i] == '<' ? pattern.find('>', i) : std::string_view::npos;
    // When the values run out, the remaining placeholders stay in the result as written:
    // "<dev>_tnakey_<code>_id" with only "541" gives "541_tnakey_<code>_id". Surplus values are
    // ignored.
    if (close == std::string_view::npos || value == values.end()) {
      out += pattern[i++];
      continue;
    }
    out += *value++;
    // Continues behind the ">" of the pattern. The inserted value is not scanned again, so angle
    // brackets inside it stay as they are.
    i = close + 1;
  }
  return out;
}

}  // namespace

// Hands out the table itself, not a copy; the reference stays valid until static objects are
// destroyed at exit.
const std::vector<SettingInfo>& all() {
  return kIndex;
}

// The result points into the table and must not be freed. For a numbered setting its name field
// holds the pattern: looking up "skello-api-key-2" returns the entry named "skello-api-key-<n>",
// so a caller that needs the concrete name must keep its own.
const SettingInfo* find(std::string_view name) {
  for (const auto& entry : kIndex)
    if (matches(entry.name, name)) return &entry;
  return nullptr;
}

// A name without an entry counts as not scrambled. "skello-api-key-3" gives true through its
// pattern, while a name that is missing from the table gives false whatever it holds.
bool isScrambled(std::string_view name) {
  const SettingInfo* info = find(name);
  return info != nullptr && info->scrambled;
}

// The temporary string from to_string lives until the call has finished and filled returns its own
// string, so the view passed in does not dangle. The same holds for the other builders that take a
// number. Numbers are not checked: -1 gives "skello-api-name--1", which find does not recognise
// because <n> accepts digits only.
std::string skelloApiName(int n) {
  return filled(kSkelloApiName, {std::to_string(n)});
}
std::string skelloApiUrl(int n) {
  return filled(kSkelloApiUrl, {std::to_string(n)});
}
std::string skelloApiKey(int n) {
  return filled(kSkelloApiKey, {std::to_string(n)});
}
std::string skelloApiAccessToken(int n) {
  return filled(kSkelloApiAccessToken, {std::to_string(n)});
}
std::string skelloIdToBiostar(int n) {
  return filled(kSkelloIdToBiostar, {std::to_string(n)});
}
std::string skelloFieldTitle(int n) {
  return filled(kSkelloFieldTitle, {std::to_string(n)});
}
std::string skelloCsnCard(int n) {
  return filled(kSkelloCsnCard, {std::to_string(n)});
}
std::string infoShopIds(int n) {
  return filled(kInfoShopIds, {std::to_string(n)});
}
std::string infoNumAccountsOf(int n) {
  return filled(kInfoNumAccountsOf, {std::to_string(n)});
}

// The job name is inserted unchecked. Names for other jobs than the two known ones can be built,
// but find returns nullptr for them.
std::string jobStartTime(std::string_view job) {
  return filled(kJobStartTime, {job});
}
std::string jobRepetitions(std::string_view job) {
  return filled(kJobRepetitions, {job});
}
std::string jobDescripcio(std::string_view job) {
  return filled(kJobDescripcio, {job});
}
std::string jobNext(std::string_view job) {
  return filled(kJobNext, {job});
}

// An empty device, or one containing "_", still yields a name, but not one that this pattern
// matches in a lookup.
std::string deviceSelected(std::string_view dev) {
  return filled(kDeviceSelected, {dev});
}
std::string deviceUltimLlegit(std::string_view dev) {
  return filled(kDeviceUltimLlegit, {dev});
}
// The values fill the placeholders in order, device first: "541" and "3" give "541_tnakey_3_url".
// The code must consist of digits for find to recognise the result.
std::string tnaKeyUrl(std::string_view dev, std::string_view code) {
  return filled(kTnaKeyUrl, {dev, code});
}
std::string tnaKeyId(std::string_view dev, std::string_view code) {
  return filled(kTnaKeyId, {dev, code});
}
std::string tnaKeyLocationId(std::string_view dev, std::string_view code) {
  return filled(kTnaKeyLocationId, {dev, code});
}
// The group comes first here, unlike the key names above, which begin with the device. Both
// parameters have the same type, so swapped arguments compile and name a different setting.
std::string userGroupDevice(std::string_view group, std::string_view dev) {
  return filled(kUserGroupDevice, {group, dev});
}
std::string userGroup(std::string_view group) {
  return filled(kUserGroup, {group});
}

// The underscore and number keep these names apart from the plain "info_num_devices", which has
// its own entry.
std::string infoNumDevicesOf(int i) {
  return filled(kInfoNumDevicesOf, {std::to_string(i)});
}

}  // namespace settings
