/*
 * Runs the registered jobs, either as a long-lived service or one at a time on request. Jobs are
 * registered first; ServiceExecute then gives each to a scheduler and loops until a stop is asked
 * for, while RunOnce prepares a single timer and fires it at once. Both take a folder lock before
 * creating the scheduler, and both install the keep-alive step on it before adding jobs. The DM_
 * accessors give jobs and the keep-alive step the shared modules.
 */
#include "service/core/service_module.h"

#include <stdexcept>

#include "platform/service_host.h"
#include "platform/service_notify.h"
#include "service/core/app_service.h"
#include "service/core/keep_alive_step.h"
#include "service/core/run_lock.h"
#include "service/core/service_log.h"
#include "shared/foundation/app_identity.h"

namespace {

template <typename Pointer>
auto& instance(const Pointer& module, const char* name) {
  // A module that was never created becomes an exception carrying its name, instead of a null
  // dereference.
  if (!module) throw std::logic_error(std::string(name) + " is not created");
  return *module;
}

}  // namespace

TBS2_TemplateService_Service::TBS2_TemplateService_Service(ServiceModules& modules) : modules_(modules) {
  ServiceCreate();
}

TBS2_TemplateService_Service::~TBS2_TemplateService_Service() = default;

void TBS2_TemplateService_Service::ServiceCreate() {
  // The names below are read from the identity, so it has to be set up first.
  InitServiceAppIdentity();
  name_ = appIdentity().service_name;
  display_name_ = appIdentity().service_display_name;
}

void TBS2_TemplateService_Service::ServiceAfterInstall() {
  TAppService::AfterInstall();
}

void TBS2_TemplateService_Service::installKeepAliveStep() {
  // scheduler_ must exist by now. The modules are looked up when the step runs, so a missing one
  // raises at that moment and not while the service starts.
  scheduler_->SetBeforeRun([this](const std::string& job, isotime::TimePoint next_run) {
    RunKeepAliveStep(DM_Comuns(), DM_apiMorvaneKeepAlive(), job, next_run);
  });
}

void TBS2_TemplateService_Service::ServiceExecute() {
  // One service process per folder; a second one stops here, before it writes anything.
  const FileLock service_lock = runlock::acquireServiceLock();
  scheduler_ = std::make_unique<TAppService>(this);
  installKeepAliveStep();
  try {
    for (const TServiceJob& job : jobs_) {
      // The procedure is copied into the callback, which therefore does not depend on the element
      // of jobs_ staying in place.
      scheduler_->TimerPeriodically_Afegir(
          job.name, [this, procedure = job.procedure] { procedure(*this); }, job.first_check_seconds,
          job.notify_keep_alive);
    }
  } catch (const std::exception& e) {
    // The first job that fails to be added ends the loop: jobs before it stay scheduled, those
    // after it are left out, and the service goes on running.
    TAppService::GuardarLog(appIdentity().log_prefix + ": ERROR on \"ServiceExecute: \"" + e.what() + "\r\n");
  }
  // Readiness is reported after the timers are in place, and before the first pass of the loop can
  // start a job.
  svcnotify::ready();

  svchost::runLoop([this] {
    // The watchdog is fed at the start of a pass, before due jobs can take up time.
    svcnotify::feedWatchdog();
    // The stop check is handed to the scheduler, so it can be asked during a pass as well as
    // between passes.
    scheduler_->RunDueTimers(TTimerAppService::Clock::now(), [] { return svchost::stopRequested(); });
  });
  svcnotify::stopping();

  try {
    ServiceStop();
  } catch (...) {
    // The scheduler goes on both paths while service_lock is still held, since the lock is a local
    // released when the function ends.
    scheduler_.reset();
    throw;
  }
  scheduler_.reset();
}

void TBS2_TemplateService_Service::ServiceStop() {
  TAppService::GuardarLog("Service Stopped");
  TAppService::GuardarLog(appIdentity().log_prefix + ": End" + "\r\n");
  servicelog::infoToJournal(appIdentity().log_prefix + ": Service Stopped");
}

void TBS2_TemplateService_Service::RegisterJob(TServiceJob job) {
  jobs_.push_back(std::move(job));
}

const TServiceJob* TBS2_TemplateService_Service::findJob(std::string_view name) const {
  for (const TServiceJob& job : jobs_) {
    // The pointer leads into jobs_ and may dangle after another RegisterJob.
    if (job.name == name) return &job;
  }
  return nullptr;
}

std::string TBS2_TemplateService_Service::expectedJobNames() const {
  std::string names;
  for (const TServiceJob& job : jobs_) names += (names.empty() ? "" : " or ") + job.name;
  return names;
}

void TBS2_TemplateService_Service::RunOnce(std::string_view job_name) {
  // The name is checked before the lock is tried, so a mistyped one is reported even while another
  // process runs a job.
  const TServiceJob* job = findJob(job_name);
  if (job == nullptr) {
    throw std::invalid_argument("unknown job \"" + std::string(job_name) + "\" (expected " +
                                expectedJobNames() + ")");
  }
  // The whole tick runs under the folder's job lock; when another process holds it nothing is done.
  const FileLock job_lock = runlock::acquireJobLock();
  scheduler_ = std::make_unique<TAppService>(this, TAppService::StartMode::RunOnce);
  // This declares the lock as held, so it must come after acquireJobLock. The service lock is not
  // taken here, which lets a single run work beside an idle service process.
  scheduler_->SetJobLockHeld(true);
  installKeepAliveStep();
  TTimerAppService& timer = scheduler_->PrepareTimer(
      job->name, [this, procedure = job->procedure] { procedure(*this); }, job->notify_keep_alive);
  try {
    scheduler_->RunTimerNow(timer);
  } catch (...) {
    // Destroyed before job_lock, so nothing of this run's scheduler is left when another process
    // can start.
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
