// Creation of the program's single instances of the core in their fixed order, and their destruction.
#include "service/core/app_service.h"
#include "service/core/service_module.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/comuns.h"
#include "shared/skello/skello_api.h"
#include "shared/vendor/vendor_api.h"

ServiceModules::ServiceModules() = default;
ServiceModules::~ServiceModules() {
  // The reverse order of creation.
  dmDDBB.reset();
  BS2_TemplateService_Service.reset();
  DM_apiMorvaneKeepAlive.reset();
  DM_apiSKELLO.reset();
  DM_Comuns.reset();
  DM_BS2API.reset();
}

std::unique_ptr<ServiceModules> ServiceModules::CreateCoreModules() {
  auto modules = std::make_unique<ServiceModules>();
  modules->DM_BS2API = std::make_unique<TDM_BS2API>();
  modules->DM_Comuns = std::make_unique<TDM_Comuns>();
  modules->DM_apiSKELLO =
      std::make_unique<TDM_apiSKELLO>([](const std::string& line) { TAppService::GuardarLog(line); });
  modules->DM_apiMorvaneKeepAlive = std::make_unique<TDM_apiMorvaneKeepAlive>();
  modules->BS2_TemplateService_Service = std::make_unique<TBS2_TemplateService_Service>(*modules);
  return modules;
}
