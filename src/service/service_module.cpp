/*
 * Runs the two jobs under a scheduler, either in a loop until a stop is requested or as a single
 * tick of one named job. Both routes create the scheduler, install the keep-alive hook before a
 * job can run, and free the scheduler on the way out, also when an exception passes through. The
 * jobs reach the data modules through accessors that look them up at each call.
 */
#include "service/service_module.h"

#include <stdexcept>

#include "platform/service_host.h"
#include "service/app_service.h"
#include "service/keep_alive_step.h"
#include "service/punch_store.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace {

constexpr int kPunchFirstCheckSeconds = 20;
constexpr int kUsersFirstCheckSeconds = 5;

// Turns an empty pointer into an exception that names the module. The test is made at each call
// because the service is created before dmDDBB, so its constructor could not demand a complete
// set.
template <typename T>
T& instance(const std::unique_ptr<T>& module, const char* name) {
  if (!module) throw std::logic_error(std::string(name) + " is not created");
  return *module;
}

}  // namespace

// Keeps only a reference, so the modules structure must outlive the service.
TBS2_TemplateService_Service::TBS2_TemplateService_Service(ServiceModules& modules) : modules_(modules) {
  ServiceCreate();
}

TBS2_TemplateService_Service::~TBS2_TemplateService_Service() = default;

void TBS2_TemplateService_Service::ServiceCreate() {
  InitServiceAppIdentity();
  name_ = appIdentity().service_name;
  display_name_ = appIdentity().service_display_name;
}

void TBS2_TemplateService_Service::ServiceAfterInstall() {
  TAppService::AfterInstall();
}

void TBS2_TemplateService_Service::installKeepAliveStep() {
  // The data modules are looked up when the hook fires, not when it is installed, so a module that
  // was never created raises its error at the job run.
  scheduler_->SetBeforeRun([this](const std::string& job, isotime::TimePoint next_run) {
    RunKeepAliveStep(DM_Comuns(), DM_apiMorvaneKeepAlive(), job, next_run);
  });
}

void TBS2_TemplateService_Service::ServiceExecute() {
  scheduler_ = std::make_unique<TAppService>(this);
  installKeepAliveStep();
  // A failed registration is logged and not raised: the remaining registrations are skipped and
  // the loop below still starts.
  try {
    scheduler_->TimerPeriodically_Afegir(
        settings::job_refresh_punch, [this] { TimerRefreshPunch(); }, kPunchFirstCheckSeconds, true);
    scheduler_->TimerPeriodically_Afegir(
        settings::job_refresh_users, [this] { TimerRefreshUsers(); }, kUsersFirstCheckSeconds, true);
  } catch (const std::exception& e) {
    TAppService::GuardarLog(appIdentity().log_prefix + ": ERROR on \"ServiceExecute: \"" + e.what() + "\r\n");
  }

  svchost::runLoop([this] {
    scheduler_->RunDueTimers(TTimerAppService::Clock::now(), [] { return svchost::stopRequested(); });
  });

  // The scheduler is freed even when writing the stop lines fails, so Scheduler() gives nullptr
  // again before the error travels on.
  try {
    ServiceStop();
  } catch (...) {
    scheduler_.reset();
    throw;
  }
  scheduler_.reset();
}

void TBS2_TemplateService_Service::ServiceStop() {
  TAppService::GuardarLog("Service Stopped");
  TAppService::GuardarLog(appIdentity().log_prefix + ": End" + "\r\n");
}

void TBS2_TemplateService_Service::RunOnce(std::string_view job) {
  // The name is resolved before a scheduler is made, so an unknown job throws and leaves
  // scheduler_ as it was.
  TEventExecute procedure;
  if (job == settings::job_refresh_punch) {
    procedure = [this] { TimerRefreshPunch(); };
  } else if (job == settings::job_refresh_users) {
    procedure = [this] { TimerRefreshUsers(); };
  } else {
    throw std::invalid_argument("unknown job \"" + std::string(job) + "\" (expected " +
                                settings::job_refresh_punch + " or " + settings::job_refresh_users + ")");
  }
  scheduler_ = std::make_unique<TAppService>(this, TAppService::StartMode::RunOnce);
  installKeepAliveStep();
  // The timer reference is used only while scheduler_ lives; both ways out reset the scheduler
  // after the last use.
  TTimerAppService& timer = scheduler_->PrepareTimer(std::string(job), std::move(procedure), true);
  try {
    scheduler_->RunTimerNow(timer);
  } catch (...) {
    scheduler_.reset();
    throw;
  }
  scheduler_.reset();
}

bool TBS2_TemplateService_Service::StopRequested() const {
  return svchost::stopRequested();
}

TDM_BS2API& TBS2_TemplateService_Service::DM_BS2API() const {
  return instance(modules_.DM_BS2API, "DM_BS2API");
}
TDM_Comuns& TBS2_TemplateService_Service::DM_Comuns() const {
  return instance(modules_.DM_Comuns, "DM_Comuns");
}
TDM_apiSKELLO& TBS2_TemplateService_Service::DM_apiSKELLO() const {
  return instance(modules_.DM_apiSKELLO, "DM_apiSKELLO");
}
TDM_apiMorvaneKeepAlive& TBS2_TemplateService_Service::DM_apiMorvaneKeepAlive() const {
  return instance(modules_.DM_apiMorvaneKeepAlive, "DM_apiMorvaneKeepAlive");
}
TdmDDBB& TBS2_TemplateService_Service::dmDDBB() const {
  return instance(modules_.dmDDBB, "dmDDBB");
}
