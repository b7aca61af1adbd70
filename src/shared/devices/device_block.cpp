#include "shared/devices/device_block.h"

#include <stdexcept>

#include "shared/biostar/bs2_api.h"
#include "shared/devices/tna_settings.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace {

// One text value of the configuration folder; "" when absent or not a text. Only a folder that cannot be
// opened fails.
std::string readText(const std::string& name) {
  const auto folder = TAPIRegistry::Create(appIdentity().config_folder, true);
  try {
    return folder->ReadString(name);
  } catch (const std::exception&) {
    return "";
  }
}

// The three values of a key, in copy order: action ("_url"), action entry ("_id"), shop ("_location_id").
using KeyValueName = std::string (*)(std::string_view dev, std::string_view code);
const KeyValueName kKeyValues[] = {settings::tnaKeyUrl, settings::tnaKeyId, settings::tnaKeyLocationId};

// The device as BioStar 2 holds it now; a refusal (device unknown, session lost) is a failure here, so that
// nothing is built or copied from a device that could not be read.
TDevice readDevice(TDM_BS2API& api, const std::string& device_id) {
  TResponse response;
  TDevice device;
  api.getDevice(response, device, device_id);
  if (!response.ok) {
    throw std::runtime_error("device " + device_id + " could not be read: " + response.code + " " +
                             response.message);
  }
  return device;
}

}  // namespace

std::string TDeviceBlock::GetTnaKey_URL(const std::string& _device_id, const std::string& _code) {
  return readText(settings::tnaKeyUrl(_device_id, _code));
}

std::string TDeviceBlock::GetTnaKey_ID(const std::string& _device_id, const std::string& _code) {
  return readText(settings::tnaKeyId(_device_id, _code));
}

std::string TDeviceBlock::GetTnaKey_LocationID(const std::string& _device_id, const std::string& _code) {
  auto shop = readText(settings::tnaKeyLocationId(_device_id, _code));
  return shop == "0" ? "" : shop;
}

TDeviceBlock::TDeviceBlock(TDM_BS2API& api, std::string device_id)
    : api_(api), device_id_(std::move(device_id)) {}

void TDeviceBlock::GetDeviceParameters(std::string& sJsonDevice) {
  try {
    const TDevice device = readDevice(api_, device_id_);
    std::vector<std::string> labels;
    for (const auto& key : device.tnaKeys) labels.push_back(key.Name());
    sJsonDevice = tna::DeviceTnaBody(device.TnaMode(), device.TnaFixedCode(), device.TnaRequired(), labels);
  } catch (const std::exception& e) {
    throw std::runtime_error("Error Message: " + std::string(e.what()));
  }
}

void TDeviceBlock::SetDeviceParameters(const std::string& sJsonDevice, const std::string& origen_id) {
  try {
    const auto folder = TAPIRegistry::Create(appIdentity().config_folder, true);
    for (int code = tna::first_key_code; code <= tna::last_key_code; ++code) {
      const auto code_text = std::to_string(code);
      for (const auto name_of : kKeyValues) {
        const auto value = folder->ReadString(name_of(origen_id, code_text));
        if (!value.empty()) {
          folder->WriteString(name_of(device_id_, code_text), value);
        } else {
          folder->DeleteValue(name_of(device_id_, code_text));
        }
      }
    }
    const TDevice device = readDevice(api_, device_id_);
    if (device.Status() != 1 && device.Status() != 2) return;
    TResponse response;
    api_.putDevice(response, device_id_, sJsonDevice);
    if (!response.ok) {
      throw std::runtime_error("device " + device_id_ + " refused the T&A settings: " + response.code + " " +
                               response.message);
    }
  } catch (const std::exception& e) {
    throw std::runtime_error("Error Message: " + std::string(e.what()));
  }
}
