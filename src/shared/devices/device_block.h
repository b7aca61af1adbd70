// TDeviceBlock: a device's T&A key settings in the configuration folder (class-level lookups used by the
// service) and the non-visual core of the settings program's device tile (read and copy T&A settings).
#pragma once

#include <string>
#include <vector>

class TDM_BS2API;

class TDeviceBlock {
 public:
  // The Skello action ("", "io", "in", "out", "break") of key _code of device _device_id; "" when absent.
  static std::string GetTnaKey_URL(const std::string& _device_id, const std::string& _code);
  // The "id" of the chosen action entry; "" when absent.
  static std::string GetTnaKey_ID(const std::string& _device_id, const std::string& _code);
  // The Skello shop id of the key; "" when absent and when the stored text is "0".
  static std::string GetTnaKey_LocationID(const std::string& _device_id, const std::string& _code);

  TDeviceBlock(TDM_BS2API& api, std::string device_id);
  const std::string& deviceId() const { return device_id_; }

  // sJsonDevice = the device T&A body built from the device's configuration as BioStar 2 holds it now.
  // Failure: "Error Message: " + message.
  void GetDeviceParameters(std::string& sJsonDevice);
  // Copies the key settings (codes 0..16, "_url", "_id", "_location_id") of device origen_id onto this device
  // (an empty source value deletes the target's), then sends sJsonDevice with putDevice when the device's
  // status is 1 or 2. Failure: "Error Message: " + message (values copied before it stay written).
  void SetDeviceParameters(const std::string& sJsonDevice, const std::string& origen_id);

 private:
  TDM_BS2API& api_;
  std::string device_id_;
};
