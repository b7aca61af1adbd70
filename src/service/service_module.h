// TBS2_TemplateService_Service: the service module, its four service events, and the context both jobs run
// in.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class TDM_BS2API;               // shared/biostar/bs2_api.h
class TDM_Comuns;               // shared/foundation/comuns.h
class TDM_apiSKELLO;            // shared/skello/skello_api.h
class TDM_apiMorvaneKeepAlive;  // shared/vendor/vendor_api.h
class TdmDDBB;                  // service/punch_store.h
class TAppService;              // service/app_service.h
class TBS2_TemplateService_Service;

// The program's single instances, created by Create() in this fixed order and alive until the process ends:
// DM_BS2API, DM_Comuns, DM_apiSKELLO, DM_apiMorvaneKeepAlive, BS2_TemplateService_Service (whose creation
// fixes the application identity), dmDDBB. They are destroyed in the reverse order.
struct ServiceModules {
  std::unique_ptr<TDM_BS2API> DM_BS2API;
  std::unique_ptr<TDM_Comuns> DM_Comuns;
  std::unique_ptr<TDM_apiSKELLO> DM_apiSKELLO;
  std::unique_ptr<TDM_apiMorvaneKeepAlive> DM_apiMorvaneKeepAlive;
  std::unique_ptr<TBS2_TemplateService_Service> BS2_TemplateService_Service;
  std::unique_ptr<TdmDDBB> dmDDBB;

  static std::unique_ptr<ServiceModules> Create();
  ServiceModules();
  ~ServiceModules();
  ServiceModules(const ServiceModules&) = delete;
  ServiceModules& operator=(const ServiceModules&) = delete;
};

// The service module. Everything the service does after start-up happens inside its two jobs, which the
// scheduler (TAppService) runs one at a time on the service thread.
//
// The jobs' own parts (collection, posting, notifications, remote requests, the employee sync) live in
// their own files as free functions or small classes that take this module as their context:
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
  // The body of the service thread: creates the scheduler, installs the keep-alive step, registers both
  // jobs, then waits at most 500 ms at a time for a stop request and runs the due job ticks in between.
  // On a stop request it calls ServiceStop after the running tick has returned, then frees the scheduler.
  // A failure creating the scheduler is raised to the caller.
  void ServiceExecute();
  // "Service Stopped", then log_prefix + ": End" and a line break.
  void ServiceStop();

  // One tick of `job` ("refresh-punch" or "refresh-users") now, as the scheduler runs it when the job is
  // due (schedule check, next run stored, keep-alive step, job, "Next" and "END" lines). An unknown job
  // name throws std::invalid_argument; everything else is logged by the tick.
  void RunOnce(std::string_view job);

  // ---- The two jobs (punch_job.cpp, employee_job.cpp)
  void TimerRefreshPunch();
  void TimerRefreshUsers();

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

  ServiceModules& modules_;
  std::unique_ptr<TAppService> scheduler_;
  int job_run_counter_ = 0;
  std::string name_;
  std::string display_name_;
};
