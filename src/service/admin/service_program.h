// The program as it runs: the single instances in their fixed order with both jobs handed to the service.
#pragma once

#include <memory>

#include "service/core/service_module.h"

// DM_BS2API, DM_Comuns, DM_apiSKELLO, DM_apiMorvaneKeepAlive, BS2_TemplateService_Service, dmDDBB, with
// "refresh-punch" and then "refresh-users" registered with the service module.
std::unique_ptr<ServiceModules> CreateServiceModules();
