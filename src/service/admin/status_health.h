// What status tells of each selected device's health: its last event and the figures of the last 14 days
// that the punch job keeps in the store (events read, punches posted, set aside, skipped).
#pragma once

#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/iso_time.h"
#include "service/punch/punch_store.h"

namespace statusreport {

constexpr int kHealthDays = 14;

struct DeviceHealth {
  std::string id;
  std::string name;
  std::string last_event;             // the latest event the store knows of; "" when none
  std::vector<DeviceHealthDay> days;  // the last kHealthDays local days, oldest first, every day present
  int64_t eventsInDays() const;
};

struct Health {
  std::vector<DeviceHealth> devices;  // the selected devices, in the order given
  std::string problem;                // the store could not be read
};

// The health of the devices `ids` (with their names) from the store file; a missing store or health table
// gives days of zeros. Creates nothing.
Health health(const std::string& store_file, const std::vector<std::pair<std::string, std::string>>& devices);

// The hours since a device's last event; nullopt when it has none or its time cannot be read.
std::optional<double> hoursSinceLastEvent(const DeviceHealth& device, isotime::TimePoint now);

void writeHealthText(const Health& health, isotime::TimePoint now, std::ostream& out);
nlohmann::ordered_json healthJson(const Health& health, isotime::TimePoint now);

}  // namespace statusreport
