// TimerRefreshPunch, the punch job ("refresh-punch"): one run logs in to BioStar 2, queues the new punches
// of the selected devices, drains the queue to Skello and carries out a pending remote events export.
#include "service/punch/punch_job.h"

#include <memory>
#include <string>

#include "service/core/app_service.h"
#include "service/core/remote_requests.h"
#include "service/core/service_module.h"
#include "service/punch/punch_collect.h"
#include "service/punch/punch_drain.h"
#include "service/punch/punch_store.h"
#include "service/punch/user_answer.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/once_per_run.h"
#include "shared/foundation/settings_index.h"

namespace {

constexpr int kFirstCheckSeconds = 20;

void login(TDM_BS2API& api, const TAPIRegistry& reg) {
  TResponse response;
  api.Login(response, reg.ReadString(settings::bs2_api_url), reg.ReadString(settings::bs2_userid),
            TCrypt::Unscramble(reg.ReadString(settings::bs2_password)), "");
  if (!response.ok) throw std::runtime_error("Error Login");
}

// Reads the device list, queues the new punches and drains the queue, each part with its own error line;
// only a device list that cannot be read ends the run early. The lists for the export are filled on the
// way.
void collectAndDrain(TBS2_TemplateService_Service& service, TAPIRegistry& reg, bool debug, int run_number,
                     TPunchLists& lists) {
  const std::string end_line = "END refresh-punch: (" + std::to_string(run_number) + ")";
  TDevices devices;
  try {
    TResponse response;
    service.DM_BS2API().getDevicesList(response, devices);
  } catch (const std::exception& e) {
    TAppService::GuardarLog(std::string("--> ERROR: Refresh-Punch: ") + e.what());
    TAppService::GuardarLog(end_line);
    return;
  }
  try {
    CollectPunches(service, reg, devices, lists);
  } catch (const std::exception& e) {
    TAppService::GuardarLog(std::string("--> ERROR: TimerRefreshPunch on Read devices and save DD.BB.: ") +
                            e.what());
  }
  try {
    DrainPunchQueue(service, reg, debug);
  } catch (const std::exception& e) {
    TAppService::GuardarLog(std::string("--> ERROR: Refresh-Punch on Upload DDBB-Punch's to Skello: ") +
                            e.what());
  }
  TAppService::GuardarLog(end_line);
}

}  // namespace

void TimerRefreshPunch(TBS2_TemplateService_Service& service) {
  const int run_number = service.NextJobRun();
  // The settings are those of the run's start; a change made meanwhile applies from the next run.
  const OncePerRun settings_of_this_run;
  // A folder that cannot be opened ends the run here; the scheduler logs it.
  const auto reg = TAPIRegistry::Create(appIdentity().config_folder, true);
  TdmDDBB& store = service.dmDDBB();
  try {
    const bool debug = reg->ReadBool(settings::CB_use_debug_info_in_log_file);
    login(service.DM_BS2API(), *reg);
    // Each BioStar 2 user is read once in this run, for all its events and punches; an answer of the wrong
    // shape is not kept (each event and punch of that user meets it afresh).
    const TDM_BS2API::RunUsers users_of_this_run(service.DM_BS2API(), usableUserAnswer);
    TAppService::GuardarLog("START refresh-punch: (" + std::to_string(run_number) + ")");
    store.connectar(TAppService::GetPathServei() + "DDBB.db");
    TPunchLists lists;
    collectAndDrain(service, *reg, debug, run_number, lists);
    store.desconnectar();
    HandleEventsRequest(service, *reg, lists.event_types, lists.devices);
  } catch (const std::exception& e) {
    store.desconnectar();
    TAppService::GuardarLog(std::string("--> ERROR: TimerRefreshPunch: ") + e.what());
  }
}

void RegisterPunchJob(ServiceModules& modules) {
  modules.dmDDBB = std::make_shared<TdmDDBB>();
  modules.BS2_TemplateService_Service->RegisterJob(
      {settings::job_refresh_punch, kFirstCheckSeconds, true, TimerRefreshPunch});
}
