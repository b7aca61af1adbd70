/*
 * Fills a device and its T&A keys from one JSON element. The required members are read first, so a
 * missing one throws with the device partly filled; an optional "tna" object then goes to loadTna,
 * which builds the keys. Absent optional members leave their fields alone, except version and LAN,
 * which become "{}".
 */
#include "shared/biostar/bs2_device.h"

#include "shared/biostar/bs2_values.h"

void TTnaKey::Load(const jsonpath::Json& jv, int32_t _key) {
  FEnabled = jsonpath::toBool(jsonpath::getText(jv, "enabled"));
  FKey = _key;
  FName = jsonpath::getText(jv, "label");
}

void TDevice::Load(const jsonpath::Json& jv) {
  FId = jsonpath::getText(jv, "id");
  FName = jsonpath::getText(jv, "name");
  FStatus = jsonpath::toInt(jsonpath::getText(jv, "status"));
  DeviceType.setId(jsonpath::getText(jv, "device_type_id.id"));
  DeviceType.setName(jsonpath::getText(jv, "device_type_id.name"));
  if (const auto* v = bs2::member(jv, "device_group_id.id")) DeviceGroup.setId(jsonpath::text(*v));
  if (const auto* v = bs2::member(jv, "device_group_id.name")) DeviceGroup.setName(jsonpath::text(*v));
  const auto* version = bs2::member(jv, "version");
  FVersion = version ? jsonpath::dump(*version) : "{}";
  const auto* lan = bs2::member(jv, "lan");
  FLan = lan ? jsonpath::dump(*lan) : "{}";
  if (const auto* tna = bs2::member(jv, "tna")) loadTna(*tna);
}

void TDevice::loadTna(const jsonpath::Json& tna) {
  bs2::textIfPresent(tna, "mode", FTnaMode);
  if (const auto* v = bs2::member(tna, "fixed_code")) FTnaFixedCode = bs2::intOf(*v);
  if (const auto* v = bs2::member(tna, "required")) FTnaRequired = bs2::isTrueText(*v);
  const auto* keys = bs2::member(tna, "tna_keys");
  if (keys == nullptr || !keys->is_array()) return;
  // The number is the position in the array: the third element is key 3 even if disabled. Keys are
  // appended, so load into a fresh device.
  int32_t key = 1;
  for (const auto& element : *keys) {
    tnaKeys.emplace_back();
    tnaKeys.back().Load(element, key++);
  }
}
