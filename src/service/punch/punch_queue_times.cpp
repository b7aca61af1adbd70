// When each queued punch entered the queue: a side table of the store, so a reader tells how long punches
// have waited here (the punch's own date-time may be days older: a back-filled read). Queue ids grow with
// every punch queued, so an entry (id, queued_at) holds for the rows from its id up to the next entry's id:
// the punches queued in the same second share one entry, and draining a punch writes nothing here.
#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>

#include "platform/clock.h"
#include "service/punch/punch_store.h"

namespace {

const char* const kCreateQueuedAt =
    "CREATE TABLE IF NOT EXISTS punch_queued_at (id INTEGER PRIMARY KEY, queued_at INTEGER NOT NULL)";
// An earlier version kept an entry per row and removed it with its row; its entries are ranges of one.
const char* const kDropForgetTrigger = "DROP TRIGGER IF EXISTS punch_queued_at_forget";
// Rows queued by an earlier version before any entry count from the first time this version opens the
// store, which is no later than they were queued.
const char* const kBackfill =
    "INSERT INTO punch_queued_at (id, queued_at) SELECT first, ? FROM (SELECT min(rowid) AS first FROM "
    "fitxatges_agrupats_device) WHERE first IS NOT NULL AND NOT EXISTS (SELECT 1 FROM punch_queued_at WHERE "
    "id <= first)";
// The time of the last entry, which holds for the row just inserted: a new entry only for a new second (a
// read, since most rows share their second with the row before them).
const char* const kLastQueuedAt = "SELECT queued_at FROM punch_queued_at ORDER BY id DESC LIMIT 1";
const char* const kRecord = "INSERT OR REPLACE INTO punch_queued_at (id, queued_at) VALUES (?, ?)";
// Each entry with the id where the next one starts.
const char* const kRanges =
    "(SELECT id, queued_at, lead(id) OVER (ORDER BY id) AS next_id FROM punch_queued_at) AS p WHERE "
    "EXISTS (SELECT 1 FROM fitxatges_agrupats_device AS f WHERE f.rowid >= p.id AND (p.next_id IS NULL OR "
    "f.rowid < p.next_id))";
const std::string kOldest = std::string("SELECT MIN(p.queued_at) FROM ") + kRanges;
const std::string kForgetEmpty =
    std::string("DELETE FROM punch_queued_at WHERE id NOT IN (SELECT p.id FROM ") + kRanges + ")";

int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(qclock::now().time_since_epoch()).count();
}

}  // namespace

void TdmDDBB::createQueueTimes() {
  db().exec(kCreateQueuedAt);
  db().exec(kDropForgetTrigger);
  SQLite::Statement backfill(db(), kBackfill);
  backfill.bind(1, nowSeconds());
  backfill.exec();
}

void TdmDDBB::recordQueuedNow() {
  const int64_t now = nowSeconds();
  {
    StatementUse last(prepared(kLastQueuedAt));
    if (last->executeStep() && last->getColumn(0).getInt64() == now) return;
  }
  StatementUse query(prepared(kRecord));
  query->bind(1, db().getLastInsertRowid());
  query->bind(2, now);
  query->exec();
}

void TdmDDBB::ForgetQueueTimesOfDrainedPunches() {
  run(kForgetEmpty);
}

std::optional<int64_t> PunchStoreView::OldestQueuedAt() const {
  if (!db_->tableExists("punch_queued_at")) return std::nullopt;
  StatementUse query(prepared(kOldest));
  if (!query->executeStep() || query->getColumn(0).isNull()) return std::nullopt;
  return query->getColumn(0).getInt64();
}
