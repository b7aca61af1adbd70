/*
 * Builds a row of daily figures for each selected device from the punch store and renders it as a
 * text table or as JSON. health() reads the store once, then picks each device's rows and fills
 * days without a row with zeros, so the renderers can walk the days without looking for gaps. The
 * last event is taken from all rows read, also those older than the days shown. A failed read is
 * kept as a problem beside devices with empty days.
 */
#include "service/admin/status_health.h"

#include <date/date.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>

#include "platform/text_codec.h"
#include "service/punch/device_health.h"

namespace statusreport {

namespace {

// A time that cannot be parsed never wins, and one that can beats an empty or unreadable b. Equal
// times give false, so the one already held stays.
bool later(const std::string& a, const std::string& b) {
  const auto ta = isotime::parse(a);
  const auto tb = isotime::parse(b);
  return ta && (!tb || *ta > *tb);
}

// The casts cut the fraction: 0.5 gives "30 min ago", 47.9 gives "47 h ago" and 60 gives "2 days
// ago".
std::string hoursText(double hours) {
  if (hours < 1) return std::to_string(static_cast<long>(hours * 60)) + " min ago";
  if (hours < 48) return std::to_string(static_cast<long>(hours)) + " h ago";
  return std::to_string(static_cast<long>(hours / 24)) + " days ago";
}

}  // namespace

int64_t DeviceHealth::eventsInDays() const {
  int64_t total = 0;
  for (const DeviceHealthDay& day : days) total += day.events_read;
  return total;
}

Health health(const std::string& store_file,
              const std::vector<std::pair<std::string, std::string>>& devices) {
  Health result;
  std::vector<DeviceHealthDay> rows;
  std::error_code ec;
  // Without a store the rows stay empty and the loop below still gives every device its full list
  // of days.
  if (std::filesystem::exists(store_file, ec)) {
    try {
      rows = PunchStoreView(store_file)
                 .DeviceHealthSince(DeviceHealthTally::LocalDayBefore(DeviceHealthTally::kKeptDays - 1));
    } catch (const std::exception& e) {
      result.problem = e.what();
    }
  }
  // Today is one of the days, so 14 days start 13 days back.
  const std::string first_day = DeviceHealthTally::LocalDayBefore(kHealthDays - 1);
  for (const auto& [id, name] : devices) {
    DeviceHealth device;
    device.id = id;
    device.name = name;
    std::map<std::string, DeviceHealthDay> by_day;
    for (const DeviceHealthDay& row : rows) {
      if (row.device_id != id) continue;
      // Done before the day filter, so a device that has been silent for all the days shown can
      // still have a last event.
      if (later(row.last_event, device.last_event)) device.last_event = row.last_event;
      // Days are compared as text, which needs day stamps that sort in date order. A second row
      // for the same device and day would replace the first.
      if (row.day >= first_day) by_day[row.day] = row;
    }
    // Counts from 13 down to 0, so the oldest day comes first and today last. One entry is added
    // on every pass, whether or not a row was found.
    for (int back = kHealthDays - 1; back >= 0; --back) {
      const std::string day = DeviceHealthTally::LocalDayBefore(back);
      auto found = by_day.find(day);
      device.days.push_back(found != by_day.end() ? found->second : DeviceHealthDay{id, day});
    }
    result.devices.push_back(std::move(device));
  }
  return result;
}

std::optional<double> hoursSinceLastEvent(const DeviceHealth& device, isotime::TimePoint now) {
  const auto last = isotime::parse(device.last_event);
  if (!last) return std::nullopt;
  // An event stamped ahead of now, as from a device whose clock is fast, counts as 0 hours and not
  // as a negative age.
  return std::max(0.0, std::chrono::duration<double, std::ratio<3600>>(now - *last).count());
}

void writeHealthText(const Health& health, isotime::TimePoint now, std::ostream& out) {
  out << "Device health, the last " << kHealthDays << " days (oldest first";
  // The first device's last day stands for all. Its days must not be empty, which health() sees
  // to.
  if (!health.devices.empty()) out << ", to " << health.devices.front().days.back().day;
  out << "):\n";
  if (!health.problem.empty()) out << "  cannot read the punch store: " << health.problem << "\n";
  if (health.devices.empty()) out << "  no device selected\n";
  for (const DeviceHealth& device : health.devices) {
    out << "  " << textcodec::visibleControls(device.id);
    if (!device.name.empty()) out << " \"" << textcodec::visibleControls(device.name) << "\"";
    out << ": last event ";
    const auto hours = hoursSinceLastEvent(device, now);
    if (hours)
      out << textcodec::visibleControls(device.last_event) << " (" << hoursText(*hours) << ")\n";
    else
      out << "none known\n";
    // The labels are padded to nine characters so that the columns line up; the member pointers
    // let one loop print all four figures.
    const std::pair<const char*, int64_t DeviceHealthDay::*> rows[] = {
        {"read     ", &DeviceHealthDay::events_read},
        {"posted   ", &DeviceHealthDay::posted},
        {"set aside", &DeviceHealthDay::set_aside},
        {"skipped  ", &DeviceHealthDay::skipped}};
    for (const auto& [label, member] : rows) {
      out << "    " << label;
      for (const DeviceHealthDay& day : device.days) {
        char cell[16];
        // Each cell is a space and at least four places, so columns stay aligned up to 9999; a
        // larger number widens its own row.
        std::snprintf(cell, sizeof cell, " %4lld", static_cast<long long>(day.*member));
        out << cell;
      }
      out << "\n";
    }
  }
}

nlohmann::ordered_json healthJson(const Health& health, isotime::TimePoint now) {
  using Json = nlohmann::ordered_json;
  Json devices = Json::array();
  for (const DeviceHealth& device : health.devices) {
    Json days = Json::array();
    for (const DeviceHealthDay& day : device.days) {
      days.push_back({{"day", day.day},
                      {"events_read", day.events_read},
                      {"posted", day.posted},
                      {"set_aside", day.set_aside},
                      {"skipped", day.skipped},
                      {"last_event", day.last_event.empty() ? Json(nullptr) : Json(day.last_event)}});
    }
    const auto hours = hoursSinceLastEvent(device, now);
    // The hours are rounded to one decimal, 5.27 to 5.3. They can be null beside a last_event that
    // has text, when that text is not a readable time.
    devices.push_back({{"id", device.id},
                       {"name", device.name},
                       {"last_event", device.last_event.empty() ? Json(nullptr) : Json(device.last_event)},
                       {"hours_since_last_event", hours ? Json(std::round(*hours * 10) / 10) : Json(nullptr)},
                       {"days", std::move(days)}});
  }
  // At this level "days" is the number of days; inside each device it is the array.
  return Json{{"days", kHealthDays},
              {"devices", std::move(devices)},
              {"problem", health.problem.empty() ? Json(nullptr) : Json(health.problem)}};
}

}  // namespace statusreport
