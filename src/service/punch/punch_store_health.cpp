// TdmDDBB: the device health table beside the queue: per selected device and day, the events read, the
// punches posted, set aside and skipped, and the latest event. A table of its own: the other tables and
// their rows stay as they are, and a store made by an earlier version gets it when it is opened.
#include <SQLiteCpp/SQLiteCpp.h>

#include "service/punch/punch_store.h"

namespace {

const char* const kCreateHealth =
    "CREATE TABLE IF NOT EXISTS device_health (device_id TEXT NOT NULL, day TEXT NOT NULL, events_read "
    "INTEGER NOT NULL DEFAULT 0, posted INTEGER NOT NULL DEFAULT 0, set_aside INTEGER NOT NULL DEFAULT 0, "
    "skipped INTEGER NOT NULL DEFAULT 0, last_event TEXT NOT NULL DEFAULT '', PRIMARY KEY (device_id, day))";
// The last event is the later instant of the two (julianday reads the offset of each text).
const char* const kAddHealth =
    "INSERT INTO device_health (device_id, day, events_read, posted, set_aside, skipped, last_event) VALUES "
    "(?, ?, ?, ?, ?, ?, ?) ON CONFLICT (device_id, day) DO UPDATE SET events_read = events_read + "
    "excluded.events_read, posted = posted + excluded.posted, set_aside = set_aside + excluded.set_aside, "
    "skipped = skipped + excluded.skipped, last_event = CASE WHEN excluded.last_event <> '' AND (last_event "
    "= '' OR julianday(excluded.last_event) > julianday(last_event)) THEN excluded.last_event ELSE "
    "last_event END";
const char* const kForgetHealth = "DELETE FROM device_health WHERE day < ?";
const char* const kHealthSince =
    "SELECT device_id, day, events_read, posted, set_aside, skipped, last_event FROM device_health WHERE day "
    ">= ? ORDER BY device_id, day";

}  // namespace

void TdmDDBB::createHealthTable() {
  db_->exec(kCreateHealth);
}

void TdmDDBB::AddDeviceHealth(const DeviceHealthDay& counts) {
  try {
    StatementUse query(prepared(kAddHealth));
    query->bind(1, counts.device_id);
    query->bind(2, counts.day);
    query->bind(3, counts.events_read);
    query->bind(4, counts.posted);
    query->bind(5, counts.set_aside);
    query->bind(6, counts.skipped);
    query->bind(7, counts.last_event);
    query->exec();
  } catch (const std::exception& e) {
    throw Failure(std::string("ERROR on \"ddbb.execute\": ") + kAddHealth, e.what());
  }
}

void TdmDDBB::ForgetDeviceHealthBefore(const std::string& first_kept_day) {
  execute(kForgetHealth, {&first_kept_day});
}

std::vector<DeviceHealthDay> PunchStoreView::DeviceHealthSince(const std::string& first_day) const {
  std::vector<DeviceHealthDay> rows;
  if (!db_->tableExists("device_health")) return rows;
  StatementUse query(prepared(kHealthSince));
  query->bind(1, first_day);
  while (query->executeStep()) {
    rows.push_back(DeviceHealthDay{query->getColumn(0).getString(), query->getColumn(1).getString(),
                                   query->getColumn(2).getInt64(), query->getColumn(3).getInt64(),
                                   query->getColumn(4).getInt64(), query->getColumn(5).getInt64(),
                                   query->getColumn(6).getString()});
  }
  return rows;
}
