// BioStar 2 devices with their T&A configuration: TTnaKey, TDevice and the list TDevices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json_path.h"
#include "shared/biostar/bs2_records.h"

// One T&A key of a device: its number (from 1) and its label.
class TTnaKey {
 public:
  bool Enabled() const { return FEnabled; }
  int32_t Key() const { return FKey; }
  const std::string& Name() const { return FName; }
  void setEnabled(bool v) { FEnabled = v; }
  void setKey(int32_t v) { FKey = v; }
  void setName(const std::string& v) { FName = v; }

  // Enabled = "enabled", Key = _key, Name = "label"; both members are required.
  void Load(const jsonpath::Json& jv, int32_t _key);

 private:
  bool FEnabled = false;
  int32_t FKey = 0;
  std::string FName;
};

class TDevice {
 public:
  const std::string& Id() const { return FId; }
  const std::string& Name() const { return FName; }
  int32_t Status() const { return FStatus; }
  const std::string& Version() const { return FVersion; }  // JSON text, "{}" when absent
  const std::string& Lan() const { return FLan; }          // JSON text, "{}" when absent
  const std::string& TnaMode() const { return FTnaMode; }
  int32_t TnaFixedCode() const { return FTnaFixedCode; }
  bool TnaRequired() const { return FTnaRequired; }
  void setId(const std::string& v) { FId = v; }
  void setName(const std::string& v) { FName = v; }
  void setStatus(int32_t v) { FStatus = v; }
  void setVersion(const std::string& v) { FVersion = v; }
  void setLan(const std::string& v) { FLan = v; }
  void setTnaMode(const std::string& v) { FTnaMode = v; }
  void setTnaFixedCode(int32_t v) { FTnaFixedCode = v; }
  void setTnaRequired(bool v) { FTnaRequired = v; }

  TIdName DeviceGroup;
  TIdName DeviceType;
  std::vector<TTnaKey> tnaKeys;  // numbered 1, 2, ... in the order of "tna.tna_keys"

  // Requires "id", "name", "status", "device_type_id.id" and "device_type_id.name".
  void Load(const jsonpath::Json& jv);

 private:
  void loadTna(const jsonpath::Json& tna);

  std::string FId;
  std::string FName;
  int32_t FStatus = 0;
  std::string FVersion;
  std::string FLan;
  std::string FTnaMode;
  int32_t FTnaFixedCode = 0;
  bool FTnaRequired = false;
};

struct TDevices {
  std::vector<TDevice> device;
  std::string message;
  std::string status_code;
  int32_t total = 0;
};
