// The punch job ("refresh-punch"): BioStar 2 login, collection of the new punches of the selected devices,
// draining of the queue to Skello and a pending remote events export.
#pragma once

struct ServiceModules;
class TBS2_TemplateService_Service;

// One run of the punch job, with the service module as its context (the store is its dmDDBB).
void TimerRefreshPunch(TBS2_TemplateService_Service& service);

// Creates the punch store (dmDDBB) and hands the job to the service module: "refresh-punch", first check
// after 20 seconds, keep-alive step before every run.
void RegisterPunchJob(ServiceModules& modules);
