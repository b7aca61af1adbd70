// TimerRefreshUsers, the employee job ("refresh-users"): BioStar 2 login, the employees of every Skello
// account page by page into BioStar 2 users, the figures for the installation info and the log retention.
#include "service/employees/employee_job.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/json_path.h"
#include "service/core/app_service.h"
#include "service/core/service_module.h"
#include "service/employees/employee_settings.h"
#include "service/employees/employee_user_sync.h"
#include "service/employees/employee_wanted_user.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/once_per_run.h"
#include "shared/foundation/settings_index.h"
#include "shared/skello/skello_api.h"

namespace {

constexpr int kFirstCheckSeconds = 5;

using employeesync::Account;
using employeesync::RunSettings;
using jsonpath::Json;

void log(const std::string& line) {
  TAppService::GuardarLog(line);
}

// One page of employees of account n; `more` tells whether another page follows.
Json readEmployeePage(TDM_apiSKELLO& skello, const TAPIRegistry& reg, const Account& account, int page,
                      bool& more) {
  const std::string endpoint = reg.ReadString(settings::endpoint_employees);
  log("Start User Read");
  const std::string address =
      endpoint + "?organisationId=" + account.organisation_id + "&currentPage=" + std::to_string(page);
  Json answer;
  try {
    answer = skello.GetJson(account.n, address);
  } catch (const std::exception& e) {
    throw std::runtime_error("ERROR \"" + endpoint + "\": " + e.what());
  }
  try {
    more = jsonpath::getInt(answer, "meta.pagination.totalPages") > page;
  } catch (const std::exception&) {
    more = false;
  }
  return answer;
}

const Json& employeesOf(const Json& page_answer, int page) {
  const Json* data = jsonpath::find(page_answer, "data");
  if (data == nullptr || !data->is_array()) {
    throw std::runtime_error("the employees page " + std::to_string(page) + " has no \"data\" array");
  }
  return *data;
}

// The wanted user of one employee of a page, or why it could not be built.
struct PageEmployee {
  const Json* employee;
  std::optional<employeesync::WantedUser> wanted;
  std::string failure;
};

std::vector<PageEmployee> wantedUsersOf(const Json& employees, const Account& account,
                                        const RunSettings& run) {
  std::vector<PageEmployee> page;
  page.reserve(employees.size());
  for (const Json& employee : employees) {
    PageEmployee& entry = page.emplace_back(PageEmployee{&employee, std::nullopt, {}});
    try {
      entry.wanted = employeesync::buildWantedUser(employee, account, run, qclock::now());
    } catch (const std::exception& e) {
      entry.failure = e.what();
    }
  }
  return page;
}

// The users of a page read from BioStar 2 together, before the first employee is handled: each user whose
// first employee in the page reads it. A later employee of the same user reads it in its turn, after what
// the earlier ones wrote. Whatever no read took is dropped with the page.
class PageUsersReadAhead {
 public:
  PageUsersReadAhead(TDM_BS2API& api, const employeesync::UserSync& sync,
                     const std::vector<PageEmployee>& page)
      : api_(api) {
    std::vector<std::string> users;
    std::unordered_set<std::string> seen;
    for (const PageEmployee& entry : page) {
      if (!entry.wanted || !seen.insert(entry.wanted->user.UserId()).second) continue;
      if (sync.ReadsCurrentUser(*entry.wanted)) users.push_back(entry.wanted->user.UserId());
    }
    api_.ReadUsersAhead(users);
  }
  ~PageUsersReadAhead() { api_.DropUsersReadAhead(); }
  PageUsersReadAhead(const PageUsersReadAhead&) = delete;
  PageUsersReadAhead& operator=(const PageUsersReadAhead&) = delete;

 private:
  TDM_BS2API& api_;
};

// Every employee of one account, page by page; answers the number of employees counted.
int syncAccount(TBS2_TemplateService_Service& service, const TAPIRegistry& reg, const RunSettings& run,
                const Account& account) {
  employeesync::UserSync sync(service.DM_BS2API(), reg, run, account);
  bool more = false;
  int page = 0;
  do {
    ++page;
    const Json answer = readEmployeePage(service.DM_apiSKELLO(), reg, account, page, more);
    // The employees of one page are synchronised with the settings as the hive holds them when the page
    // starts (one read transaction of the hive instead of one per value read).
    const TAPIRegistry::ReadScope settings_of_this_page;
    std::vector<PageEmployee> employees = wantedUsersOf(employeesOf(answer, page), account, run);
    const PageUsersReadAhead read_ahead(service.DM_BS2API(), sync, employees);
    for (PageEmployee& entry : employees) {
      if (service.StopRequested())
        throw std::runtime_error("service stop requested, the other employees wait for the next run");
      try {
        if (!entry.wanted) throw std::runtime_error(entry.failure);
        sync.Apply(*entry.wanted);
      } catch (const std::exception& e) {
        log("ERR: " + jsonpath::dump(*entry.employee) + "\r\n" + e.what());
      }
    }
  } while (more);
  return sync.Counted();
}

void storeBiostarVersion(TAPIRegistry& reg, const Json& login_answer) {
  try {
    const Json* version = jsonpath::find(login_answer, "version.dbBiostarVersion");
    if (version != nullptr) reg.WriteString(settings::info_biostar_version, jsonpath::text(*version));
  } catch (const std::exception&) {
    // The figure is informative only; the run goes on without it.
  }
}

// Run at the end of every run, whatever its outcome: logs must not grow without end while a remote
// service fails.
void deleteOldLogFiles() {
  try {
    const auto reg = TAPIRegistry::Create(appIdentity().config_folder, true);
    // Absent values mean what the options page shows for them.
    bool retention = settings::CB_log_files_storage_duration_days_default;
    if (reg->ValueExists(settings::CB_log_files_storage_duration_days))
      retention = reg->ReadBool(settings::CB_log_files_storage_duration_days);
    if (!retention) return;
    const std::string days = reg->ReadString(settings::E_log_files_storage_duration_days);
    TAppService::EliminarLogFiles(
        jsonpath::toInt(days.empty() ? settings::E_log_files_storage_duration_days_default : days));
  } catch (const std::exception&) {
    // Old log files stay until a later run manages to delete them.
  }
}

}  // namespace

namespace {

void runEmployeeJob(TBS2_TemplateService_Service& service, const std::string& counter) {
  try {
    auto reg = TAPIRegistry::Create(appIdentity().config_folder, true);
    const RunSettings run = RunSettings::Read(*reg);

    TResponse response;
    const Json login = service.DM_BS2API().Login(
        response, reg->ReadString(settings::bs2_api_url), reg->ReadString(settings::bs2_userid),
        TCrypt::Unscramble(reg->ReadString(settings::bs2_password)), "");
    storeBiostarVersion(*reg, login);

    log("START update-users: (" + counter + ")");
    int n = 1;
    int counted = 0;
    try {
      for (;; ++n) {
        std::string name = reg->ReadString(settings::skelloApiName(n));
        if (n > 1 && name.empty()) break;
        const Account account = Account::Read(*reg, n, std::move(name));
        counted += syncAccount(service, *reg, run, account);
        log("-> Updated Users from account: " + account.name);
      }
    } catch (const std::exception& e) {
      log(std::string("--> ERROR: PostUsuaris: ") + e.what());
      log("END update-users: (" + counter + ")");
      return;
    }
    log("END update-users: (" + counter + ")");

    reg->WriteString(settings::info_num_accounts, std::to_string(n - 1));
    reg->WriteString(settings::info_skello_users, std::to_string(counted));
  } catch (const std::exception& e) {
    log(std::string("--> ERROR: TimerRefreshUsers: ") + e.what());
  }
}

}  // namespace

void TimerRefreshUsers(TBS2_TemplateService_Service& service) {
  RunEmployeeSync(service);
  deleteOldLogFiles();
}

void RunEmployeeSync(TBS2_TemplateService_Service& service) {
  // The settings are those of the run's start; a change made meanwhile applies from the next run.
  const OncePerRun settings_of_this_run;
  runEmployeeJob(service, std::to_string(service.NextJobRun()));
}

void RegisterEmployeeJob(ServiceModules& modules) {
  modules.BS2_TemplateService_Service->RegisterJob(
      {settings::job_refresh_users, kFirstCheckSeconds, true, TimerRefreshUsers});
}
