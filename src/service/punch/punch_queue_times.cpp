// When each queued punch entered the queue: a side table of the store keyed by the queue row, so a reader
// tells how long punches have waited here (the punch's own date-time may be days older: a back-filled read).
#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>

#include "platform/clock.h"
#include "service/punch/punch_store.h"

namespace {

// A queue row's entry goes with the row (the trigger); a row id used again gets its new time at its insert.
const char* const kCreateQueuedAt =
    "CREATE TABLE IF NOT EXISTS punch_queued_at (id INTEGER PRIMARY KEY, queued_at INTEGER NOT NULL)";
const char* const kCreateForgetTrigger =
    "CREATE TRIGGER IF NOT EXISTS punch_queued_at_forget AFTER DELETE ON fitxatges_agrupats_device "
    "BEGIN DELETE FROM punch_queued_at WHERE id = old.rowid; END";
// Rows queued by an earlier version have no entry: they count from the first time this version opens the
// store, which is no later than they were queued.
const char* const kBackfill =
    "INSERT INTO punch_queued_at (id, queued_at) SELECT rowid, ? FROM fitxatges_agrupats_device "
    "WHERE rowid NOT IN (SELECT id FROM punch_queued_at)";
const char* const kRecord = "INSERT OR REPLACE INTO punch_queued_at (id, queued_at) VALUES (?, ?)";
const char* const kOldest =
    "SELECT MIN(q.queued_at) FROM punch_queued_at q JOIN fitxatges_agrupats_device f ON f.rowid = q.id";

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(qclock::now().time_since_epoch()).count();
}

}  // namespace

void TdmDDBB::createQueueTimes() {
  db().exec(kCreateQueuedAt);
  db().exec(kCreateForgetTrigger);
  SQLite::Statement backfill(db(), kBackfill);
  backfill.bind(1, nowSeconds());
  backfill.exec();
}

void TdmDDBB::recordQueuedNow() {
  StatementUse query(prepared(kRecord));
  query->bind(1, db().getLastInsertRowid());
  query->bind(2, nowSeconds());
  query->exec();
}

std::optional<int64_t> PunchStoreView::OldestQueuedAt() const {
  if (!db_->tableExists("punch_queued_at")) return std::nullopt;
  StatementUse query(prepared(kOldest));
  if (!query->executeStep() || query->getColumn(0).isNull()) return std::nullopt;
  return query->getColumn(0).getInt64();
}
