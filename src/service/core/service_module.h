// TBS2_TemplateService_Service: the service module, its four service events, the jobs handed to it and the
// context they run in; ServiceModules, the program's single instances.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TDM_BS2API;               // shared/biostar/bs2_api.h
class TDM_Comuns;               // shared/foundation/comuns.h
class TDM_apiSKELLO;            // shared/skello/skello_api.h
class TDM_apiMorvaneKeepAlive;  // shared/vendor/vendor_api.h
class TdmDDBB;                  // service/punch/punch_store.h
class TAppService;              // service/core/app_service.h
class TBS2_TemplateService_Service;

// The program's single instances, alive until the process ends and destroyed in the reverse order of
// their creation: DM_BS2API, DM_Comuns, DM_apiSKELLO, DM_apiMorvaneKeepAlive, BS2_TemplateService_Service
// (whose creation fixes the application identity), dmDDBB. CreateCoreModules() creates the first five; the
// punch job's registration adds dmDDBB (the program's CreateServiceModules does both).
struct ServiceModules {
  std::unique_ptr<TDM_BS2API> DM_BS2API;
  std::unique_ptr<TDM_Comuns> DM_Comuns;
  std::unique_ptr<TDM_apiSKELLO> DM_apiSKELLO;
  std::unique_ptr<TDM_apiMorvaneKeepAlive> DM_apiMorvaneKeepAlive;
  std::unique_ptr<TBS2_TemplateService_Service> BS2_TemplateService_Service;
  // Owned here alone; a shared_ptr only because the punch layer, which knows the type, creates it and
  // the core does not (a shared_ptr destroys an object of a type it cannot see).
  std::shared_ptr<TdmDDBB> dmDDBB;

  // The four clients and the service module, in their order; no job registered yet.
  static std::unique_ptr<ServiceModules> CreateCoreModules();
  ServiceModules();
  ~ServiceModules();
  ServiceModules(const ServiceModules&) = delete;
  ServiceModules& operator=(const ServiceModules&) = delete;
};

// One job of the service: the scheduler runs its procedure on the service thread at the times stored under
// its name. The jobs live in their own folders (service/punch, service/employees) and are handed to the
// service module by RegisterJob; the core knows none of them.
struct TServiceJob {
  std::string name;               // "refresh-punch", "refresh-users": names the job's configuration values
  int first_check_seconds = 0;    // the first look at the schedule after the service starts
  bool notify_keep_alive = true;  // the keep-alive step runs before every run
  std::function<void(TBS2_TemplateService_Service&)> procedure;
};

// The service module. Everything the service does after start-up happens inside its registered jobs, which
// the scheduler (TAppService) runs one at a time on the service thread.
//
// The jobs and their parts (collection, posting, notifications, the employee sync) are free functions or
// small classes that take this module as their context:
//   - the data modules:    DM_BS2API(), DM_Comuns(), DM_apiSKELLO(), DM_apiMorvaneKeepAlive(), dmDDBB()
//   - the log:             TAppService::GuardarLog / GuardarError / GetPathServei / GetPathServeiLog (static)
//   - the run counter:     NextJobRun() at the very start of a run, JobRunCounter() afterwards
//   - stop requests:       StopRequested(), true once SIGTERM/SIGINT arrived (a long step ends early on it)
class TBS2_TemplateService_Service {
 public:
  // Creation runs ServiceCreate.
  explicit TBS2_TemplateService_Service(ServiceModules& modules);
  ~TBS2_TemplateService_Service();
  TBS2_TemplateService_Service(const TBS2_TemplateService_Service&) = delete;
  TBS2_TemplateService_Service& operator=(const TBS2_TemplateService_Service&) = delete;

  // ---- Service events
  // Fixes the application identity and takes the service name and display name from it.
  void ServiceCreate();
  // Writes the provisional description into the service's own key (TAppService::AfterInstall).
  void ServiceAfterInstall();
  // The body of the service thread: creates the scheduler, installs the keep-alive step, registers every
  // job (in the order they were handed over), then waits at most 500 ms at a time for a stop request and runs
  // the due job ticks in between. On a stop request it calls ServiceStop after the running tick has returned,
  // then frees the scheduler. A failure creating the scheduler is raised to the caller; so is
  // runlock::Taken when another service process runs on the same folder (nothing is written then).
  void ServiceExecute();
  // "Service Stopped", then log_prefix + ": End" and a line break.
  void ServiceStop();

  // One tick of the registered job named `job` now, as the scheduler runs it when the job is due
  // (schedule check, next run stored, keep-alive step, job, "Next" and "END" lines). An unknown job name
  // throws std::invalid_argument; another process running a job on the folder throws runlock::Taken
  // before anything is done; everything else is logged by the tick.
  void RunOnce(std::string_view job);

  // ---- The jobs, handed over before ServiceExecute or RunOnce
  void RegisterJob(TServiceJob job);

  // ---- Context of the jobs
  TDM_BS2API& DM_BS2API() const;
  TDM_Comuns& DM_Comuns() const;
  TDM_apiSKELLO& DM_apiSKELLO() const;
  TDM_apiMorvaneKeepAlive& DM_apiMorvaneKeepAlive() const;
  TdmDDBB& dmDDBB() const;  // throws std::logic_error before the store was created

  // The job run counter: 0 at service start; NextJobRun adds one and returns the new value.
  int NextJobRun() { return ++job_run_counter_; }
  int JobRunCounter() const { return job_run_counter_; }

  // True once a stop was requested (SIGTERM, SIGINT, or svchost::requestStop).
  bool StopRequested() const;

  // The scheduler while ServiceExecute or RunOnce runs; nullptr otherwise.
  TAppService* Scheduler() const { return scheduler_.get(); }

  // Set by ServiceCreate from the identity.
  const std::string& Name() const { return name_; }
  const std::string& DisplayName() const { return display_name_; }

 private:
  void installKeepAliveStep();

  const TServiceJob* findJob(std::string_view name) const;
  std::string expectedJobNames() const;  // "refresh-punch or refresh-users"

  ServiceModules& modules_;
  std::vector<TServiceJob> jobs_;
  std::unique_ptr<TAppService> scheduler_;
  int job_run_counter_ = 0;
  std::string name_;
  std::string display_name_;
};
