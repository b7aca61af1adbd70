// SiteFixture: one installation in a box for scenario tests — a temporary hive and service folder, the fake
// BioStar 2, Skello and vendor servers started in-process, a configuration pointing at them, helpers to seed
// devices, users, punches and employees, one call per job run (in process through the service module, or
// through the built BS2_Quendra --run-once) and readers of the end state (log, punch store, read marks).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service/punch/punch_store.h"
#include "support/temp_hive.h"
#include "tools/sim/biostar_fake.h"
#include "tools/sim/skello_fake.h"
#include "tools/sim/vendor_fake.h"

struct ServiceModules;
class TBS2_TemplateService_Service;

namespace testsupport {

// The punch store's rows as the fixture reads them back.
using QueuedPunchRow = QueuedPunch;
using ShiftStateRow = ShiftState;

class SiteFixture {
 public:
  // The values the fixture configures.
  static constexpr const char* kBs2Login = "admin";
  static constexpr const char* kBs2Password = "admin123";
  static constexpr const char* kClientId = "CLIENT-1";
  static constexpr const char* kVendorUser = "quendra";
  static constexpr const char* kVendorPassword = "secret";
  static constexpr const char* kOrganisation = "org-1";  // "skello-api-url-1"
  static constexpr const char* kAccountName = "Main";    // "skello-api-name-1"
  static constexpr const char* kApiKey = "key-1";        // "skello-api-key-1"
  static constexpr const char* kPunchEventType = "4867";
  static constexpr const char* kZone = "Europe/Madrid";  // $TZ of the test and of the programs it runs

  // Starts the fakes and writes the configuration; the service modules are created on first use.
  SiteFixture();
  ~SiteFixture();
  SiteFixture(const SiteFixture&) = delete;
  SiteFixture& operator=(const SiteFixture&) = delete;

  sim::BioStarFake& biostar() { return biostar_; }
  sim::SkelloFake& skello() { return skello_; }
  sim::VendorFake& vendor() { return vendor_; }

  const std::filesystem::path& home() const { return home_; }  // $BS2_QUENDRA_HOME
  std::filesystem::path logFolder() const { return home_ / "logs"; }
  std::filesystem::path ddbbPath() const { return home_ / "DDBB.db"; }
  const TempHive& hive() const { return hive_; }

  // ---- Configuration folder
  void setString(const std::string& name, const std::string& value);
  void setSecret(const std::string& name, const std::string& clear);  // stored scrambled
  void setBool(const std::string& name, bool value);
  void setInteger(const std::string& name, int value);
  void deleteValue(const std::string& name);
  std::string getString(const std::string& name) const;
  bool valueExists(const std::string& name) const;

  // ---- Seeding BioStar 2 and the device settings
  // The device in BioStar 2, and whether its punches are collected ("device_" + id).
  void addDevice(const sim::Bs2Device& device, bool selected = true);
  // A device with `keys` T&A key labels ("F1".."Fn") in the given time zone (hour offset, DST hour).
  void addDevice(const std::string& id, const std::string& name, int tz_hour = 1, int is_dst = 0,
                 bool selected = true, int keys = 4);
  // Key `code` of the device stands for `action` ("in", "out", "io", "break", "") at shop `shop`.
  void mapKey(const std::string& device_id, int code, const std::string& action,
              const std::string& shop = "");
  // Punches of group `group_id` at the device count ("userGroup_" + group + "_" + device).
  void enableGroup(const std::string& group_id, const std::string& device_id, bool enabled = true);
  void addGroup(const std::string& id, const std::string& name);
  void addUser(const sim::Bs2User& user);
  // A user with the details the punch job copies into its queue.
  void addUser(const std::string& user_id, const std::string& name, const std::string& group_id = "1",
               const std::string& email = "", const std::string& user_title = "");
  // A T&A punch event at `utc` ("2025-01-09T08:00:00Z") of the user at the device; returns the event id.
  std::string addPunch(const std::string& device_id, const std::string& user_id, const std::string& utc,
                       int tna_key);
  // The device's read mark (device id + "_ultim_llegit").
  std::string readMark(const std::string& device_id) const;

  // ---- Seeding Skello
  // Account n: name, organisation id and API key; the fake Skello gets the key and the organisation, and
  // the account a valid cached token ("token-" + n).
  void configureAccount(int n, const std::string& name, const std::string& organisation,
                        const std::string& api_key, const std::string& id_to_biostar = "id");
  void addEmployee(const nlohmann::ordered_json& employee, const std::string& organisation = kOrganisation);

  // ---- Runs in this process (the modules live as long as the fixture, as in the service)
  ServiceModules& modules();
  TBS2_TemplateService_Service& service();
  // Logs the service's BioStar 2 client in, as a job run does first (for calling parts of a job directly).
  void loginBioStar();
  void runPunchJob();   // TimerRefreshPunch alone
  void runUsersJob();   // TimerRefreshUsers alone
  void runPunchTick();  // one scheduler tick of "refresh-punch": keep-alive step, job, "Next" and "END"
  void runUsersTick();
  // Drops the modules (the next run creates new ones, as a restarted service would).
  void restartService();

  // ---- Runs of the built program (it inherits this process's environment: hive, home, zone, pauses)
  static int runProgram(const std::string& binary, const std::vector<std::string>& args);
  static int runOnce(const std::string& binary, const std::string& job);

  // ---- End state
  // Every log_*.log of the log folder, in date order, as one text; its lines split at CR LF.
  std::string logText() const;
  std::vector<std::string> logLines() const;
  std::string errorLogText() const;  // the error_*.log files
  // True when a log line ends with " - " + message (the message alone on its line).
  bool logHasLine(const std::string& message) const;
  // The number of log lines holding `part`.
  int logCount(const std::string& part) const;
  std::vector<QueuedPunchRow> queuedPunches() const;  // in the order the draining takes them
  std::optional<ShiftStateRow> shiftState(const std::string& employee_id) const;

 private:
  TempHive hive_;
  std::filesystem::path home_;
  ScopedEnv home_env_;
  ScopedEnv tz_env_;
  ScopedEnv pause_env_;
  sim::BioStarFake biostar_;
  sim::SkelloFake skello_;
  sim::VendorFake vendor_;
  std::unique_ptr<ServiceModules> modules_;
};

// A gtest fixture holding one site.
class SiteTest : public ::testing::Test {
 protected:
  SiteFixture site;
};

}  // namespace testsupport
