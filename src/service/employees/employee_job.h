// The employee job ("refresh-users"): the employees of every Skello account into BioStar 2 users.
#pragma once

struct ServiceModules;
class TBS2_TemplateService_Service;

// One run of the employee job, with the service module as its context.
void TimerRefreshUsers(TBS2_TemplateService_Service& service);
// The same run without the deletion of old log files at its end (what the preview runs).
void RunEmployeeSync(TBS2_TemplateService_Service& service);

// Hands the job to the service module: "refresh-users", first check after 5 seconds, keep-alive step
// before every run.
void RegisterEmployeeJob(ServiceModules& modules);
