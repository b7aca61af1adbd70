/*
 * Tallies in memory, per device and calendar day, how many events were read, posted, set aside or
 * skipped, and the latest event read. Each counting method reaches its entry through day(), and
 * AddTo hands the entries to the store and starts afresh. The day is the one written in the
 * event's own text, without conversion to another time zone.
 */
#include "service/punch/device_health.h"

#include <date/date.h>

#include <chrono>
#include <ctime>

#include "platform/clock.h"
#include "platform/iso_time.h"

namespace {

// The date of an ISO 8601 text as written ("2025-01-09T09:00:00.000+01:00" -> "2025-01-09"); "" when the
// text does not begin with one.
std::string dateOf(const std::string& datetime) {
  if (datetime.size() < 10) return "";
  for (size_t i = 0; i < 10; ++i) {
    const bool dash = i == 4 || i == 7;
    // Dashes must stand at positions 4 and 7 and nowhere else. Only the shape is checked, so
    // "2025-99-99" passes.
    if (dash != (datetime[i] == '-')) return "";
    if (!dash && (datetime[i] < '0' || datetime[i] > '9')) return "";
  }
  return datetime.substr(0, 10);
}

// Compares instants, not text: "09:00+01:00" is earlier than "08:30Z" on the same date. An
// unreadable `a` is never later; a readable one beats an empty or unreadable `b`.
bool later(const std::string& a, const std::string& b) {
  const auto ta = isotime::parse(a);
  const auto tb = isotime::parse(b);
  return ta && (!tb || *ta > *tb);
}

}  // namespace

DeviceHealthDay& DeviceHealthTally::day(const std::string& device_id, const std::string& datetime) {
  std::string date = dateOf(datetime);
  // Creates the entry on first use. The key copies `date`, so it can be moved from below.
  DeviceHealthDay& entry = days_[{device_id, date}];
  entry.device_id = device_id;
  entry.day = std::move(date);
  return entry;
}

void DeviceHealthTally::Read(const std::string& device_id, const std::string& datetime) {
  DeviceHealthDay& entry = day(device_id, datetime);
  ++entry.events_read;
  if (later(datetime, entry.last_event)) entry.last_event = datetime;
}

void DeviceHealthTally::Posted(const std::string& device_id, const std::string& datetime) {
  ++day(device_id, datetime).posted;
}

void DeviceHealthTally::SetAside(const std::string& device_id, const std::string& datetime) {
  ++day(device_id, datetime).set_aside;
}

void DeviceHealthTally::Skipped(const std::string& device_id, const std::string& datetime) {
  ++day(device_id, datetime).skipped;
}

void DeviceHealthTally::AddTo(TdmDDBB& store) {
  for (const auto& [key, entry] : days_) {
    // Entries whose text had no date are dropped here.
    if (!entry.day.empty()) store.AddDeviceHealth(entry);
  }
  days_.clear();
}

std::string DeviceHealthTally::LocalDayBefore(int days) {
  const std::time_t secs =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(qclock::now()));
  std::tm tm{};
  tzset();
  localtime_r(&secs, &tm);
  const date::sys_days today = date::year{tm.tm_year + 1900} / (tm.tm_mon + 1) / tm.tm_mday;
  // Subtracts whole calendar days, so clock changes do not matter: 1 day before 2025-03-01 is
  // "2025-02-28".
  return date::format("%F", today - date::days{days});
}
