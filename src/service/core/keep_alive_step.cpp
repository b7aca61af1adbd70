/*
 * Reports to the vendor service that the installation is alive, then has the pending remote
 * requests handled. The two calls run in that order inside one try block, so a failed keep-alive
 * means the requests are not looked at in this step.
 */
#include "service/core/keep_alive_step.h"

#include <stdexcept>

#include "service/core/app_service.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/comuns.h"
#include "shared/foundation/settings_index.h"
#include "shared/vendor/vendor_api.h"

namespace {

// The addresses to warn when the keep-alives stop; empty while the option is off or unreadable.
std::string contactList() {
  // A setting that cannot be read must not cost the keep-alive itself: it is then sent with no
  // contacts.
  try {
    const std::string& folder = appIdentity().config_folder;
    if (!TAPIRegistry::GetBool(folder, settings::CB_send_email_on_service_not_working)) return "";
    return TAPIRegistry::GetString(folder, settings::E_send_email_on_service_not_working);
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace

void RunKeepAliveStep(TDM_Comuns& comuns, TDM_apiMorvaneKeepAlive& vendor, const std::string& /*job*/,
                      isotime::TimePoint next_run) {
  const AppIdentity& id = appIdentity();
  const std::string contacts = contactList();
  try {
    const std::string reply = vendor.KeepAlive(comuns.ClientId(), id.app_code, id.app_version, contacts,
                                               next_run + std::chrono::seconds(60), comuns.Info());
    TAppService::GuardarLog("Keep Alive: " + reply);
    const std::string requests =
        vendor.GestionarPeticions(comuns.ClientId(), id.app_code, TAppService::GetPathServeiLog());
    TAppService::GuardarLog("Gestionar Peticions: " + requests);
  } catch (const std::exception& e) {
    // Both calls share this prefix; a "Keep Alive: " line already in the log tells that the first
    // one had succeeded.
    throw std::runtime_error(
        std::string("ERROR \"/license_morvane/src/public/apliacio_client/keep_alive\": ") + e.what());
  }
}
