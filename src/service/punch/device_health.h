// DeviceHealthTally: the device health figures of one part of a punch run (a device's read, the draining),
// counted in memory and added to the store's health table in the transaction that makes that part durable.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "service/punch/punch_store.h"

class DeviceHealthTally {
 public:
  // The health days kept in the store.
  static constexpr int kKeptDays = 60;

  // `datetime` is the event's or punch's own date-time text: its date is the day counted.
  void Read(const std::string& device_id, const std::string& datetime);
  void Posted(const std::string& device_id, const std::string& datetime);
  void SetAside(const std::string& device_id, const std::string& datetime);
  void Skipped(const std::string& device_id, const std::string& datetime);
  bool Empty() const { return days_.empty(); }

  // Adds the figures to the store (inside the caller's transaction) and starts again from none.
  void AddTo(TdmDDBB& store);

  // "yyyy-mm-dd" of the local date `days` days before the day of now (0: today).
  static std::string LocalDayBefore(int days);

 private:
  DeviceHealthDay& day(const std::string& device_id, const std::string& datetime);

  std::map<std::pair<std::string, std::string>, DeviceHealthDay> days_;
};
