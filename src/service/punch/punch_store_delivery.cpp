// TdmDDBB: the bookkeeping of the delivery beside the queue: the note of the punch being posted, the failed
// attempts of the punches that stay queued, the user checks that keep stopping a device, the rows by id.
#include <SQLiteCpp/SQLiteCpp.h>

#include "service/punch/posting_note.h"
#include "service/punch/punch_store.h"

namespace {

// BeingPosted and ClearBeingPosted name this table in their statements, and SQLite cannot prepare
// a statement on a table that does not exist, so it has to be created even when the note file
// holds the note.
const char* const kCreateNote =
    "CREATE TABLE IF NOT EXISTS posting_note (user_id TEXT NOT NULL, tnakey TEXT NOT NULL, datetime TEXT NOT "
    "NULL, device_id TEXT NOT NULL, user_group_id TEXT NOT NULL, user_title TEXT NOT NULL, user_name TEXT "
    "NOT "
    "NULL, user_email TEXT NOT NULL)";
// The primary key is the conflict target of RecordFailedAttempt's upsert. It leaves the device
// out, so identical queued rows share one row of attempts. The columns counted_runs and set_aside
// are added by createDeliveryTables.
const char* const kCreateAttempts =
    "CREATE TABLE IF NOT EXISTS posting_attempts (user_id TEXT NOT NULL, tnakey TEXT NOT NULL, datetime TEXT "
    "NOT NULL, attempts INTEGER NOT NULL, last_error TEXT NOT NULL, first_failed TEXT NOT NULL, last_failed "
    "TEXT NOT NULL, PRIMARY KEY (user_id, tnakey, datetime))";
// A punch whose posting was sent and never answered (or a run stopped in between): Skello may have it.
// Kept after the punch is posted again, until the administrator has looked (queue forget).
const char* const kCreateOutcomeUnknown =
    "CREATE TABLE IF NOT EXISTS outcome_unknown (queue_id INTEGER NOT NULL, user_id TEXT NOT NULL, tnakey "
    "TEXT NOT NULL, datetime TEXT NOT NULL, device_id TEXT NOT NULL, user_name TEXT NOT NULL, noted TEXT NOT "
    "NULL, cause TEXT NOT NULL)";
// One row per device: the key on device_id lets CountUserCheckStop overwrite the device's last
// stop instead of collecting a history.
const char* const kCreateUserCheckStops =
    "CREATE TABLE IF NOT EXISTS user_check_stops (device_id TEXT NOT NULL PRIMARY KEY, user_id TEXT NOT "
    "NULL, "
    "datetime TEXT NOT NULL, runs INTEGER NOT NULL)";

// punchOf reads these columns by position, in the order of QueuedPunch's fields, so the list, the
// struct and punchOf must change together.
const char* const kPunchColumns =
    "user_id, user_name, user_email, tnakey, datetime, user_group_id, user_title, device_id";
// Sorting the text itself would go wrong across offsets: "2024-03-01T08:00:00+01:00" is the
// instant 07:00 UTC and comes before "2024-03-01T07:30:00+00:00", though its text is the greater.
// A date-time SQLite cannot parse gives NULL, which sorts first.
const char* const kQueueOrder = " FROM fitxatges_agrupats_device ORDER BY julianday(datetime), rowid";
// The rowid follows the eight punch columns, so its readers take it from column 8.
const std::string kQueueWithIds = std::string("SELECT ") + kPunchColumns + ", rowid" + kQueueOrder;
const std::string kQueueIds = std::string("SELECT rowid") + kQueueOrder;
const std::string kQueuedRow =
    std::string("SELECT ") + kPunchColumns + " FROM fitxatges_agrupats_device WHERE rowid = ?";
// The note names a punch whose outcome is unknown only while that punch is queued: a posted punch leaves
// the queue in the commit that ends its posting, and its note stays until the next posting replaces it.
const char* const kIsQueued =
    "SELECT 1 FROM fitxatges_agrupats_device WHERE user_id = ? AND tnakey = ? AND datetime = ? LIMIT 1";
// An earlier version kept the note in this table; a note it left is still read.
const std::string kSelectNote =
    std::string("SELECT ") + kPunchColumns +
    " FROM posting_note AS n WHERE EXISTS (SELECT 1 FROM fitxatges_agrupats_device AS q WHERE q.user_id = "
    "n.user_id AND q.tnakey = n.tnakey AND q.datetime = n.datetime) LIMIT 1";
// attemptsOf reads these six columns by position; kSelectAttemptsBefore puts constants in the last
// two places so that the same reader serves both.
const char* const kSelectAttempts =
    "SELECT attempts, last_error, first_failed, last_failed, counted_runs, set_aside FROM posting_attempts "
    "WHERE user_id = ? AND tnakey = ? AND datetime = ?";
// The same from a store written before the runs were counted.
const char* const kSelectAttemptsBefore =
    "SELECT attempts, last_error, first_failed, last_failed, 0, '' FROM posting_attempts WHERE user_id = ? "
    "AND tnakey = ? AND datetime = ?";
const char* const kSelectOutcomeUnknown =
    "SELECT queue_id, user_id, tnakey, datetime, device_id, user_name, noted, cause FROM outcome_unknown "
    "ORDER BY rowid";

bool hasColumn(SQLite::Database& db, const char* table, const char* column) {
  SQLite::Statement query(db, std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = ?");
  query.bind(1, column);
  return query.executeStep();
}

// Expects a statement that stands on a row and selects kPunchColumns first; further columns may
// follow. The strings are copies, so the punch outlives the next step of the statement.
QueuedPunch punchOf(SQLite::Statement& query) {
  auto text = [&](int column) { return query.getColumn(column).getString(); };
  return QueuedPunch{text(0), text(1), text(2), text(3), text(4), text(5), text(6), text(7)};
}

// Fills the first three placeholders, so a statement used with it must ask for user_id, tnakey and
// datetime in this order.
void bindKey(SQLite::Statement& query, const QueuedPunch& punch) {
  query.bind(1, punch.user_id);
  query.bind(2, punch.tnakey);
  query.bind(3, punch.datetime);
}

std::optional<PostingAttempts> attemptsOf(SQLite::Statement& statement, const QueuedPunch& punch) {
  StatementUse query(statement);
  bindKey(*query, punch);
  if (!query->executeStep()) return std::nullopt;
  return PostingAttempts{query->getColumn(0).getInt(),    query->getColumn(1).getString(),
                         query->getColumn(2).getString(), query->getColumn(3).getString(),
                         query->getColumn(4).getInt(),    query->getColumn(5).getString()};
}

// The table keeps only part of a punch: the email, group and title of the punches returned here
// stay empty.
std::vector<UnknownOutcome> outcomesOf(SQLite::Statement& statement) {
  std::vector<UnknownOutcome> rows;
  StatementUse query(statement);
  while (query->executeStep()) {
    auto text = [&](int column) { return query->getColumn(column).getString(); };
    UnknownOutcome row;
    row.queue_id = query->getColumn(0).getInt64();
    row.punch.user_id = text(1);
    row.punch.tnakey = text(2);
    row.punch.datetime = text(3);
    row.punch.device_id = text(4);
    row.punch.user_name = text(5);
    row.noted = text(6);
    row.cause = text(7);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

void TdmDDBB::createDeliveryTables() {
  db_->exec(kCreateNote);
  // Must come before the column check: hasColumn answers false for a missing table too, and ALTER
  // TABLE would then fail.
  db_->exec(kCreateAttempts);
  // The runs a kept punch failed in, and when it was set aside ("" while it is not).
  if (!hasColumn(*db_, "posting_attempts", "counted_runs")) {
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so new columns need ALTER
    // TABLE. SQLite accepts a NOT NULL column here only with a default that is not NULL; rows
    // already there read as 0 runs and not set aside.
    db_->exec("ALTER TABLE posting_attempts ADD COLUMN counted_runs INTEGER NOT NULL DEFAULT 0");
    db_->exec("ALTER TABLE posting_attempts ADD COLUMN set_aside TEXT NOT NULL DEFAULT ''");
  }
  db_->exec(kCreateOutcomeUnknown);
  db_->exec(kCreateUserCheckStops);
}

std::vector<std::pair<int64_t, QueuedPunch>> TdmDDBB::QueueWithIds() {
  std::vector<std::pair<int64_t, QueuedPunch>> rows;
  StatementUse query(prepared(kQueueWithIds));
  while (query->executeStep()) rows.emplace_back(query->getColumn(8).getInt64(), punchOf(*query));
  return rows;
}

std::vector<int64_t> TdmDDBB::QueueIds() {
  std::vector<int64_t> ids;
  StatementUse query(prepared(kQueueIds));
  while (query->executeStep()) ids.push_back(query->getColumn(0).getInt64());
  return ids;
}

std::optional<QueuedPunch> TdmDDBB::QueuedRow(int64_t id) {
  StatementUse query(prepared(kQueuedRow));
  query->bind(1, id);
  if (!query->executeStep()) return std::nullopt;
  return punchOf(*query);
}

// Takes out exactly one row, where FitxatgeAgrupatDeviceDeleteFirst also takes its duplicates. The
// punch's row in posting_attempts is not touched; ForgetAttempts removes that.
bool TdmDDBB::DropQueued(int64_t id) {
  StatementUse query(prepared("DELETE FROM fitxatges_agrupats_device WHERE rowid = ?"));
  query->bind(1, id);
  return query->exec() > 0;
}

std::optional<QueuedPunch> TdmDDBB::NoteBeingPosted(int64_t id,
                                                    const std::function<bool(const QueuedPunch&)>& postable) {
  // note_ is open only while connected, so the connection is asked for before the note is used.
  db();
  std::optional<QueuedPunch> punch = QueuedRow(id);
  // The row is read afresh, because the caller's id may come from a list taken before other
  // punches were posted. `postable` is called only for a row that is still there.
  if (!punch || !postable(*punch)) return std::nullopt;
  // Written before the punch is handed back, so the caller has no punch to post until its note is
  // in place; if the write throws, none is returned.
  note_->write(*punch);
  return punch;
}

// The note file comes first; the table is asked when the file holds no note or names a punch that
// has left the queue. Both sources pass the same test of user id, key and date-time against the
// queue.
std::optional<QueuedPunch> TdmDDBB::BeingPosted() {
  db();
  std::optional<QueuedPunch> noted = note_->read();
  if (noted) {
    StatementUse query(prepared(kIsQueued));
    bindKey(*query, *noted);
    if (query->executeStep()) return noted;
  }
  StatementUse query(prepared(kSelectNote));
  if (!query->executeStep()) return std::nullopt;
  return punchOf(*query);
}

void TdmDDBB::ClearBeingPosted() {
  db();
  // Both places are emptied: with only the file cleared, BeingPosted would fall back to a row left
  // in the table.
  note_->clear();
  execute("DELETE FROM posting_note");
}

int TdmDDBB::RecordFailedAttempt(const QueuedPunch& punch, const std::string& error,
                                 const std::string& when) {
  // A first failure at 08:00 inserts 1 attempt with both times 08:00; a second at 08:05 makes it 2
  // attempts, last_failed 08:05, and first_failed stays 08:00. The update leaves counted_runs and
  // set_aside alone.
  execute(
      "INSERT INTO posting_attempts (user_id, tnakey, datetime, attempts, last_error, first_failed, "
      "last_failed) VALUES (?, ?, ?, 1, ?, ?, ?) ON CONFLICT (user_id, tnakey, datetime) DO UPDATE SET "
      "attempts = attempts + 1, last_error = excluded.last_error, last_failed = excluded.last_failed",
      {&punch.user_id, &punch.tnakey, &punch.datetime, &error, &when, &when});
  const std::optional<PostingAttempts> attempts = Attempts(punch);
  return attempts ? attempts->attempts : 1;
}

std::optional<PostingAttempts> TdmDDBB::Attempts(const QueuedPunch& punch) {
  return attemptsOf(prepared(kSelectAttempts), punch);
}

int TdmDDBB::CountFailedRun(const QueuedPunch& punch) {
  // An UPDATE creates no row, so RecordFailedAttempt has to come first for this punch; without its
  // row nothing is counted and the answer is 0.
  execute(
      "UPDATE posting_attempts SET counted_runs = counted_runs + 1 WHERE user_id = ? AND tnakey = ? AND "
      "datetime = ?",
      {&punch.user_id, &punch.tnakey, &punch.datetime});
  const std::optional<PostingAttempts> attempts = Attempts(punch);
  return attempts ? attempts->counted_runs : 0;
}

void TdmDDBB::SetAside(const QueuedPunch& punch, const std::string& when) {
  // Marks an existing row of attempts and does nothing for a punch that has none. SetAsidePunches
  // takes any text but "" as set aside, so `when` must not be empty.
  execute("UPDATE posting_attempts SET set_aside = ? WHERE user_id = ? AND tnakey = ? AND datetime = ?",
          {&when, &punch.user_id, &punch.tnakey, &punch.datetime});
}

std::vector<QueuedPunch> TdmDDBB::SetAsidePunches() {
  std::vector<QueuedPunch> rows;
  // Selects from the queue, not from the attempts: a mark whose punch is no longer queued yields
  // nothing, and identical queued rows each appear. There is no ORDER BY, so callers cannot count
  // on draining order.
  StatementUse query(prepared(std::string("SELECT ") + kPunchColumns +
                              " FROM fitxatges_agrupats_device AS q WHERE EXISTS (SELECT 1 FROM "
                              "posting_attempts AS a WHERE a.user_id = q.user_id AND a.tnakey = q.tnakey "
                              "AND a.datetime = q.datetime AND a.set_aside <> '')"));
  while (query->executeStep()) rows.push_back(punchOf(*query));
  return rows;
}

void TdmDDBB::RecordOutcomeUnknown(const QueuedPunch& punch, const std::string& cause,
                                   const std::string& when) {
  // The punch's key is bound twice, first to look up the queue id and then as the record's own
  // values. Of identical rows 12 and 15 the record keeps 12; with no row min() is NULL and
  // coalesce makes it 0. Each call adds a record, even for the same punch.
  execute(
      "INSERT INTO outcome_unknown (queue_id, user_id, tnakey, datetime, device_id, user_name, noted, cause) "
      "VALUES (coalesce((SELECT min(rowid) FROM fitxatges_agrupats_device WHERE user_id = ? AND tnakey = ? "
      "AND datetime = ?), 0), ?, ?, ?, ?, ?, ?, ?)",
      {&punch.user_id, &punch.tnakey, &punch.datetime, &punch.user_id, &punch.tnakey, &punch.datetime,
       &punch.device_id, &punch.user_name, &when, &cause});
}

std::vector<UnknownOutcome> TdmDDBB::OutcomesUnknown() {
  return outcomesOf(prepared(kSelectOutcomeUnknown));
}

// Compares the punch's key and not the queue id, so a record noted with id 0 is found as well.
bool TdmDDBB::HasOutcomeUnknown(const QueuedPunch& punch) {
  StatementUse query(
      prepared("SELECT 1 FROM outcome_unknown WHERE user_id = ? AND tnakey = ? AND datetime = ? LIMIT 1"));
  bindKey(*query, punch);
  return query->executeStep();
}

// Deletes every record with this id, so 0 removes all the records whose punch was not queued when
// they were noted.
bool TdmDDBB::ForgetOutcomeUnknown(int64_t queue_id) {
  StatementUse query(prepared("DELETE FROM outcome_unknown WHERE queue_id = ?"));
  query->bind(1, queue_id);
  return query->exec() > 0;
}

void TdmDDBB::ForgetAttempts(const QueuedPunch& punch) {
  // Count, errors, counted runs and the set-aside mark share one row and go together; the punch's
  // next failure starts again at 1.
  execute("DELETE FROM posting_attempts WHERE user_id = ? AND tnakey = ? AND datetime = ?",
          {&punch.user_id, &punch.tnakey, &punch.datetime});
}

int TdmDDBB::CountUserCheckStop(const std::string& device_id, const std::string& user_id,
                                const std::string& datetime) {
  // SQLite evaluates the right-hand sides against the old row, so the CASE compares the previous
  // stop although user_id and datetime are set in the same update. Two stops at one event give 1,
  // then 2; a stop at another event gives 1 again.
  execute(
      "INSERT INTO user_check_stops (device_id, user_id, datetime, runs) VALUES (?, ?, ?, 1) ON CONFLICT "
      "(device_id) DO UPDATE SET runs = CASE WHEN user_id = excluded.user_id AND datetime = "
      "excluded.datetime "
      "THEN runs + 1 ELSE 1 END, user_id = excluded.user_id, datetime = excluded.datetime",
      {&device_id, &user_id, &datetime});
  StatementUse query(prepared("SELECT runs FROM user_check_stops WHERE device_id = ?"));
  query->bind(1, device_id);
  return query->executeStep() ? query->getColumn(0).getInt() : 1;
}

void TdmDDBB::ForgetUserCheckStop(const std::string& device_id) {
  execute("DELETE FROM user_check_stops WHERE device_id = ?", {&device_id});
}

// ---- PunchStoreView

std::vector<PunchStoreView::Row> PunchStoreView::QueueRows() const {
  std::vector<Row> rows;
  // The view creates no tables, so each one is checked before a statement that names it is
  // prepared.
  if (!db_->tableExists("fitxatges_agrupats_device")) return rows;
  const bool with_attempts = db_->tableExists("posting_attempts");
  const char* const select_attempts = with_attempts && hasColumn(*db_, "posting_attempts", "counted_runs")
                                          ? kSelectAttempts
                                          : kSelectAttemptsBefore;
  StatementUse query(prepared(kQueueWithIds));
  while (query->executeStep()) {
    Row row{query->getColumn(8).getInt64(), punchOf(*query), std::nullopt};
    // Runs while the queue's statement is still between two steps, which works because the
    // attempts have a prepared statement of their own.
    if (with_attempts) row.attempts = attemptsOf(prepared(select_attempts), row.punch);
    rows.push_back(std::move(row));
  }
  return rows;
}

bool PunchStoreView::queued(const QueuedPunch& punch) const {
  if (!HasQueue()) return false;
  StatementUse query(prepared(kIsQueued));
  query->bind(1, punch.user_id);
  query->bind(2, punch.tnakey);
  query->bind(3, punch.datetime);
  return query->executeStep();
}

std::optional<QueuedPunch> PunchStoreView::BeingPosted() const {
  // The path of the note is derived from the store's path, and the file is read directly, since
  // the view holds no open NoteFile.
  if (std::optional<QueuedPunch> noted = postingnote::readFile(postingnote::pathOf(file_));
      noted && queued(*noted))
    return noted;
  if (!db_->tableExists("posting_note")) return std::nullopt;
  StatementUse query(prepared(kSelectNote));
  if (!query->executeStep()) return std::nullopt;
  return punchOf(*query);
}

std::vector<UnknownOutcome> PunchStoreView::OutcomesUnknown() const {
  if (!db_->tableExists("outcome_unknown")) return {};
  return outcomesOf(prepared(kSelectOutcomeUnknown));
}
