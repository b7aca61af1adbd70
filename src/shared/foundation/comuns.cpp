#include "shared/foundation/comuns.h"

#include <memory>
#include <stdexcept>

#include "platform/json_path.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace {

// A count kept as decimal text (or as an integer value); 0 when missing or not a whole number.
int32_t countOf(const TAPIRegistry& folder, const std::string& name) {
  try {
    return jsonpath::toInt(folder.ReadString(name));
  } catch (const std::exception&) {
  }
  try {
    return folder.ReadInteger(name);
  } catch (const std::exception&) {
  }
  return 0;
}

// "[" + the values name_of(1..count) joined by "," (an empty value adds nothing but the comma) + "]".
template <typename NameOf>
std::string listOf(const TAPIRegistry& folder, int32_t count, NameOf name_of) {
  std::string list;
  for (int32_t i = 1; i <= count; ++i) {
    if (!list.empty()) list += ",";
    list += folder.ReadString(name_of(i));
  }
  return "[" + list + "]";
}

}  // namespace

const std::string& TDM_Comuns::ClientId() {
  if (id_license.empty()) {
    id_license = TAPIRegistry::GetString(appIdentity().config_folder, settings::client_id);
  }
  return id_license;
}

std::string TDM_Comuns::Info() const {
  auto folder = TAPIRegistry::Create(appIdentity().config_folder, true);
  try {
    const int32_t devices = countOf(*folder, settings::info_num_devices);
    const int32_t accounts = countOf(*folder, settings::info_num_accounts);
    const auto biostar_version = folder->ReadString(settings::info_biostar_version);
    const auto num_ta_devices = folder->ReadString(settings::info_num_ta_devices);
    const auto skello_users = folder->ReadString(settings::info_skello_users);
    const auto device_list = listOf(*folder, devices, settings::infoNumDevicesOf);
    const auto account_list = listOf(*folder, accounts, settings::infoNumAccountsOf);
    // Figures are inserted as they are: the vendor service reads this text as it is.
    return "{ \"version\":\"" + appIdentity().app_version + "\",\"biostar_version\":\"" + biostar_version +
           "\"" + ",\"num_ta_devices\":" + num_ta_devices + ",\"num_devices\":" + std::to_string(devices) +
           ",\"devices\":" + device_list + ",\"num_accounts\":" + std::to_string(accounts) +
           ",\"accounts\":" + account_list + ",\"skello_users\":" + skello_users + "}";
  } catch (const std::exception& e) {
    return "{\"error\":\"" + std::string(e.what()) + "\"}";
  }
}
