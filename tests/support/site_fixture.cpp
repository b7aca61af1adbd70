/*
 * Builds a whole installation inside the test process and drives it. The constructor starts the
 * three fakes and writes settings that point at them; the seeding helpers then change a fake, the
 * configuration, or both where the two must agree. A run goes through the lazily created service
 * modules or through the built program, and both find the same hive and home folder through the
 * environment. The readers take the results from the log files, the settings and the punch store,
 * so they work after either kind of run.
 */
#include "support/site_fixture.h"

#include <time.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/service_host.h"
#include "service/admin/service_program.h"
#include "service/core/service_module.h"
#include "service/employees/employee_job.h"
#include "service/punch/punch_job.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"

namespace fs = std::filesystem;

namespace testsupport {

namespace {

const std::string& folderName() {
  return appIdentity().config_folder;
}

// A file that can't be opened gives an empty text, not an error.
std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The files of `folder` whose names start with `prefix`, in name (so date) order, joined.
std::string filesText(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> files;
  // With the error code a missing folder yields no entries instead of an exception, so the logs
  // read as empty before anything has been written.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) files.push_back(entry.path());
  }
  // Directory iteration has no defined order; sorting the paths puts the dated names in sequence
  // before they are joined.
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& file : files) text += fileText(file);
  return text;
}

}  // namespace

// The initializer list relies on the order of the members in the class: hive_ creates the folder
// that home_ lies in, and the environment variables are set before the body runs any code that may
// read them.
SiteFixture::SiteFixture()
    : home_(hive_.folder() / "home"),
      home_env_("BS2_QUENDRA_HOME", home_.string()),
      tz_env_("TZ", std::string(kZone)),
      pause_env_("BS2_QUENDRA_PAUSE_FACTOR", std::string("0")) {
  tzset();
  // The pause factor is set twice: this call serves the jobs run in this process, the environment
  // variable above serves the programs started from it.
  qclock::setPauseFactor(0);
  // The stop state belongs to the process and not to the fixture, so it is cleared here and again
  // in the destructor to keep one test from affecting the next.
  svchost::resetStop();
  InitServiceAppIdentity();
  fs::create_directories(home_);
  // The fakes are started before their URLs are written into the settings below.
  biostar_.start();
  skello_.start();
  vendor_.start();

  setString(settings::client_id, kClientId);
  setString(settings::bs2_api_url, biostar_.apiUrl());
  setString(settings::bs2_api_ta_url, biostar_.taUrl());
  setString(settings::bs2_userid, kBs2Login);
  setSecret(settings::bs2_password, kBs2Password);
  // The fake gets the clear password while the setting holds it scrambled; both must come from the
  // same constants or the login fails.
  biostar_.setCredentials(kBs2Login, kBs2Password);

  setString(settings::vendor_service_url, vendor_.url());
  setString(settings::vendor_service_user, kVendorUser);
  setSecret(settings::vendor_service_password, kVendorPassword);
  vendor_.setCredentials(kVendorUser, kVendorPassword);

  setString(settings::endpoint_jwt_token, skello_.tokenUrl());
  setString(settings::endpoint_clocks, skello_.clocksUrl());
  setString(settings::endpoint_employees, skello_.employeesUrl());
  setString(settings::endpoint_organisations, skello_.organisationsUrl());
  configureAccount(1, kAccountName, kOrganisation, kApiKey);

  // The setting holds the type in single quotes, '4867', whereas addPunch gives the event the bare
  // 4867.
  setString(settings::event_type_punches, std::string("'") + kPunchEventType + "'");
  setInteger(settings::jobStartTime(settings::job_refresh_punch), 0);
  setInteger(settings::jobRepetitions(settings::job_refresh_punch), 5);
  setString(settings::jobDescripcio(settings::job_refresh_punch), "Refresh punch");
  setInteger(settings::jobStartTime(settings::job_refresh_users), 2);
  setInteger(settings::jobRepetitions(settings::job_refresh_users), 30);
  setString(settings::jobDescripcio(settings::job_refresh_users), "Refresh users");
}

SiteFixture::~SiteFixture() {
  // The modules go first, while the servers they are configured to call are still running. Left to
  // the member destructors, they would go only after the stop calls below.
  modules_.reset();
  vendor_.stop();
  skello_.stop();
  biostar_.stop();
  svchost::resetStop();
  // Puts back the factor for later tests in this process; the environment variables are restored
  // by their ScopedEnv members.
  qclock::setPauseFactor(1);
}

// ---- Configuration folder

void SiteFixture::setString(const std::string& name, const std::string& value) {
  TAPIRegistry::SetString(folderName(), name, value);
}
void SiteFixture::setSecret(const std::string& name, const std::string& clear) {
  setString(name, TCrypt::Scramble(clear));
}
void SiteFixture::setBool(const std::string& name, bool value) {
  TAPIRegistry::SetBool(folderName(), name, value);
}
void SiteFixture::setInteger(const std::string& name, int value) {
  TAPIRegistry::SetInteger(folderName(), name, value);
}
void SiteFixture::deleteValue(const std::string& name) {
  TAPIRegistry::DelValue(folderName(), name);
}
std::string SiteFixture::getString(const std::string& name) const {
  return TAPIRegistry::GetString(folderName(), name);
}
bool SiteFixture::valueExists(const std::string& name) const {
  return TAPIRegistry::Create(folderName(), true)->ValueExists(name);
}

// ---- Seeding BioStar 2 and the device settings

void SiteFixture::addDevice(const sim::Bs2Device& device, bool selected) {
  biostar_.addDevice(device);
  // Selection is a setting of the service, not a property of the BioStar 2 device, so both places
  // are written.
  setBool(settings::deviceSelected(device.id), selected);
}

void SiteFixture::addDevice(const std::string& id, const std::string& name, int tz_hour, int is_dst,
                            bool selected, int keys) {
  sim::Bs2Device device;
  device.id = id;
  device.name = name;
  // The offset is split into size and sign: -5 becomes tz_hour 5 with tz_negative true, and 1
  // stays 1 with tz_negative false.
  device.tz_hour = tz_hour < 0 ? -tz_hour : tz_hour;
  device.tz_negative = tz_hour < 0;
  device.is_dst = is_dst;
  // Labels count from 1, so keys = 4 gives F1 to F4 and keys = 0 leaves the device without any.
  for (int i = 1; i <= keys; ++i) device.tna_keys.push_back({"F" + std::to_string(i), true});
  addDevice(device, selected);
}

// The code becomes part of three setting names, so mapping the same key again replaces its action
// and shop. An omitted shop is stored as an empty string.
void SiteFixture::mapKey(const std::string& device_id, int code, const std::string& action,
                         const std::string& shop) {
  const std::string c = std::to_string(code);
  setString(settings::tnaKeyUrl(device_id, c), action);
  setString(settings::tnaKeyId(device_id, c), "");
  setString(settings::tnaKeyLocationId(device_id, c), shop);
}

void SiteFixture::enableGroup(const std::string& group_id, const std::string& device_id, bool enabled) {
  setBool(settings::userGroupDevice(group_id, device_id), enabled);
}

void SiteFixture::addGroup(const std::string& id, const std::string& name) {
  biostar_.addGroup({id, name, "1"});
}

void SiteFixture::addUser(const sim::Bs2User& user) {
  biostar_.addUser(user);
}

void SiteFixture::addUser(const std::string& user_id, const std::string& name, const std::string& group_id,
                          const std::string& email, const std::string& user_title) {
  sim::Bs2User user;
  user.user_id = user_id;
  user.name = name;
  user.group_id = group_id;
  user.email = email;
  user.user_title = user_title;
  biostar_.addUser(user);
}

// Adds the event only. For the punch to count, the device must also be selected, its key mapped
// with mapKey and the user's group enabled there with enableGroup.
std::string SiteFixture::addPunch(const std::string& device_id, const std::string& user_id,
                                  const std::string& utc, int tna_key) {
  sim::Bs2Event event;
  event.datetime = utc;
  event.device_id = device_id;
  event.user_id = user_id;
  event.event_type = kPunchEventType;
  event.tna_key = tna_key;
  return biostar_.addEvent(event);
}

std::string SiteFixture::readMark(const std::string& device_id) const {
  return getString(settings::deviceUltimLlegit(device_id));
}

// ---- Seeding Skello

void SiteFixture::configureAccount(int n, const std::string& name, const std::string& organisation,
                                   const std::string& api_key, const std::string& id_to_biostar) {
  // The key and the organisation go both into the settings and into the fake, since a request is
  // accepted only if the two sides match.
  setString(settings::skelloApiName(n), name);
  setString(settings::skelloApiUrl(n), organisation);
  setSecret(settings::skelloApiKey(n), api_key);
  setString(settings::skelloIdToBiostar(n), id_to_biostar);
  skello_.addApiKey(api_key);
  skello_.addOrganisation(organisation);
  // A token already valid, so the first call of a run is not answered 401 (tests count the calls).
  const std::string token = "token-" + std::to_string(n);
  // The fake must know the token and the account must hold the same one scrambled; account 2, for
  // example, gets token-2 on both sides.
  skello_.addToken(token);
  setSecret(settings::skelloApiAccessToken(n), token);
}

void SiteFixture::addEmployee(const nlohmann::ordered_json& employee, const std::string& organisation) {
  skello_.addEmployee(organisation, employee);
}

// ---- Runs

ServiceModules& SiteFixture::modules() {
  // Creation waits for the first use, so a test can still change settings before the modules
  // exist. A reference obtained here or from service() dangles after restartService.
  if (!modules_) modules_ = CreateServiceModules();
  return *modules_;
}

TBS2_TemplateService_Service& SiteFixture::service() {
  return *modules().BS2_TemplateService_Service;
}

void SiteFixture::loginBioStar() {
  TResponse response;
  // Address and login come from the fake and the constants, not from the settings, so a test that
  // changes those settings doesn't change this login.
  modules().DM_BS2API->Login(response, biostar_.apiUrl(), kBs2Login, kBs2Password, "");
}

void SiteFixture::runPunchJob() {
  TimerRefreshPunch(service());
}
void SiteFixture::runUsersJob() {
  TimerRefreshUsers(service());
}
void SiteFixture::runPunchTick() {
  service().RunOnce(settings::job_refresh_punch);
}
void SiteFixture::runUsersTick() {
  service().RunOnce(settings::job_refresh_users);
}
void SiteFixture::restartService() {
  // Only the objects in memory go; hive, log files, punch store and fakes stay, and the next
  // modules start from what was persisted.
  modules_.reset();
}

int SiteFixture::runProgram(const std::string& binary, const std::vector<std::string>& args) {
  // The program's own path takes the first place, as in a C argv: runOnce passes the binary,
  // --run-once and the job name.
  std::vector<std::string> argv{binary};
  argv.insert(argv.end(), args.begin(), args.end());
  return svchost::runProgram(argv);
}

int SiteFixture::runOnce(const std::string& binary, const std::string& job) {
  return runProgram(binary, {"--run-once", job});
}

// ---- End state

std::string SiteFixture::logText() const {
  return filesText(logFolder(), "log_");
}
std::vector<std::string> SiteFixture::logLines() const {
  return crlfLines(logText());
}
std::string SiteFixture::errorLogText() const {
  return filesText(logFolder(), "error_");
}

bool SiteFixture::logHasLine(const std::string& message) const {
  const std::string tail = " - " + message;
  for (const std::string& line : logLines()) {
    // The size check comes first because the subtraction is unsigned and would wrap for a line
    // shorter than the tail. With message "END", a line ending in " - END" matches and one ending
    // in " - END of run" does not.
    if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      return true;
  }
  return false;
}

// Counts lines, not occurrences: a line holding the part twice adds one.
int SiteFixture::logCount(const std::string& part) const {
  int count = 0;
  for (const std::string& line : logLines()) {
    if (line.find(part) != std::string::npos) ++count;
  }
  return count;
}

std::vector<QueuedPunchRow> SiteFixture::queuedPunches() const {
  // Before anything has created the store there is no file to open, and the queue reads as empty.
  if (!fs::exists(ddbbPath())) return {};
  return PunchStoreView(ddbbPath().string()).Queue();
}

std::optional<ShiftStateRow> SiteFixture::shiftState(const std::string& employee_id) const {
  // No result can therefore also mean that the store doesn't exist yet.
  if (!fs::exists(ddbbPath())) return std::nullopt;
  return PunchStoreView(ddbbPath().string()).ShiftStateOf(employee_id);
}

}  // namespace testsupport
