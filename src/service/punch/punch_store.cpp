#include "service/punch/punch_store.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/file_access.h"
#include "service/punch/posting_note.h"

namespace {

const char* const kCreateFitxatges =
    "CREATE TABLE IF NOT EXISTS fitxatges (user_id TEXT NOT NULL, tnakey TEXT NOT NULL, datetime TEXT NOT "
    "NULL)";
const char* const kCreateQueue =
    "CREATE TABLE IF NOT EXISTS fitxatges_agrupats_device (user_id TEXT NOT NULL, tnakey TEXT NOT NULL, "
    "datetime TEXT NOT NULL, device_id TEXT NOT NULL DEFAULT '', user_group_id TEXT NOT NULL DEFAULT '', "
    "user_title TEXT NOT NULL DEFAULT '', user_name TEXT NOT NULL DEFAULT '', user_email TEXT NOT NULL "
    "DEFAULT '')";
const char* const kCreateActiveUserClock =
    "CREATE TABLE IF NOT EXISTS active_user_clock (user_id TEXT NOT NULL PRIMARY KEY, id TEXT NOT NULL, "
    "break TEXT NOT NULL, start_time TEXT NOT NULL, id_closed TEXT NOT NULL, break_closed TEXT NOT NULL)";

// The queue's rows are removed by punch: this index keeps that from scanning the whole queue for every
// drained punch. The queue is read in order once per run, and sorting it then costs less than keeping an
// index of the order, which every queued and every drained punch would write (one more page in each
// durable commit); a store made by an earlier version loses that index when it is opened. Neither changes
// a statement's result.
const char* const kDropIndexQueueOrder = "DROP INDEX IF EXISTS fitxatges_agrupats_device_order";
const char* const kIndexQueuePunch =
    "CREATE INDEX IF NOT EXISTS fitxatges_agrupats_device_punch ON fitxatges_agrupats_device "
    "(user_id, tnakey, datetime)";

const char* const kCountFitxatge =
    "SELECT COUNT(*) FROM fitxatges WHERE user_id = ? AND tnakey = ? AND datetime = ?";
const char* const kDeleteFitxatge = "DELETE FROM fitxatges WHERE user_id = ? AND tnakey = ? AND datetime = ?";
// A queued punch's id (its rowid) is never given again, also once the queue is empty: an id that an
// administrator read from an older listing names no other punch. queue_last_id keeps the highest id given.
const char* const kCreateQueueLastId = "CREATE TABLE IF NOT EXISTS queue_last_id (last_id INTEGER NOT NULL)";
const char* const kSeedQueueLastId =
    "INSERT INTO queue_last_id (last_id) SELECT coalesce((SELECT max(rowid) FROM fitxatges_agrupats_device), "
    "0) WHERE NOT EXISTS (SELECT 1 FROM queue_last_id)";
const char* const kTriggerQueueLastId =
    "CREATE TRIGGER IF NOT EXISTS queue_ids_never_reused AFTER INSERT ON fitxatges_agrupats_device BEGIN "
    "UPDATE queue_last_id SET last_id = NEW.rowid WHERE NEW.rowid > last_id; END";
const char* const kInsertQueue =
    "INSERT INTO fitxatges_agrupats_device (rowid, user_id, user_name, user_email, tnakey, datetime, "
    "user_group_id, user_title, device_id) VALUES ((SELECT max(last_id, coalesce((SELECT max(rowid) FROM "
    "fitxatges_agrupats_device), 0)) + 1 FROM queue_last_id), ?, ?, ?, ?, ?, ?, ?, ?)";
// julianday() reads the offset of the text, so the order is the order of the UTC instants; rowid keeps
// punches of the same instant in the order they were queued.
const std::string kQueue =
    "SELECT user_id, user_name, user_email, tnakey, datetime, user_group_id, user_title, device_id "
    "FROM fitxatges_agrupats_device ORDER BY julianday(datetime), rowid";
const std::string kFirstQueued = kQueue + " LIMIT 1";
const char* const kCountQueued = "SELECT COUNT(*) FROM fitxatges_agrupats_device";
const char* const kDeleteQueued =
    "DELETE FROM fitxatges_agrupats_device WHERE user_id = ? AND tnakey = ? AND datetime = ?";
const char* const kGetClock =
    "SELECT id, break, start_time, id_closed, break_closed FROM active_user_clock WHERE user_id = ?";
// Updated in place when the employee has a row (its key index is left as it is).
const char* const kSetClock =
    "INSERT INTO active_user_clock (user_id, id, break, start_time, id_closed, break_closed) "
    "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (user_id) DO UPDATE SET id = excluded.id, break = excluded.break, "
    "start_time = excluded.start_time, id_closed = excluded.id_closed, break_closed = excluded.break_closed";

std::string text(const SQLite::Statement& query, int column) {
  return query.getColumn(column).getString();
}

// The row of a query of the queue's eight columns, in the order of kFirstQueued.
QueuedPunch queuedPunch(const SQLite::Statement& query) {
  return QueuedPunch{text(query, 0), text(query, 1), text(query, 2), text(query, 3),
                     text(query, 4), text(query, 5), text(query, 6), text(query, 7)};
}

ShiftState shiftState(const SQLite::Statement& query) {
  return ShiftState{text(query, 0), text(query, 1), text(query, 2), text(query, 3), text(query, 4)};
}

// SQLite's reason of a failure: the one a store failure carries, else the message itself.
std::string reasonOf(const std::exception& e) {
  if (const auto* failure = dynamic_cast<const TdmDDBB::Failure*>(&e)) return failure->sqlite_reason();
  return e.what();
}

// The "file:" URI of a path: the characters a URI gives a meaning to are percent-encoded.
std::string fileUri(const std::string& path) {
  std::string uri = "file:";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    } else {
      uri += ch;
    }
  }
  return uri;
}

}  // namespace

TdmDDBB::TdmDDBB() = default;
TdmDDBB::~TdmDDBB() = default;

SQLite::Database& TdmDDBB::db() {
  if (!db_) throw std::runtime_error("DDBB not connected");
  return *db_;
}

SQLite::Statement& TdmDDBB::prepared(const std::string& sql) {
  return statements_.get(db(), sql);
}

void TdmDDBB::execute(const std::string& sql, std::initializer_list<const std::string*> values) {
  try {
    StatementUse query(prepared(sql));
    int index = 1;
    for (const std::string* value : values) query->bindNoCopy(index++, *value);
    query->exec();
  } catch (const std::exception& e) {
    throw Failure("ERROR on \"ddbb.execute\": " + sql, e.what());
  }
}

void TdmDDBB::run(const std::string& sql) {
  StatementUse query(prepared(sql));
  query->exec();
}

void TdmDDBB::connectar(const std::string& bbdd) {
  desconnectar();
  try {
    // The store holds employees' names and clock times: 0660 for the group alone, whatever the umask.
    fileaccess::createFolders(std::filesystem::path(bbdd).parent_path(), fileaccess::kFolderMode);
    fileaccess::ensureFile(bbdd, fileaccess::kDataFileMode);
    db_ = std::make_unique<SQLite::Database>(bbdd, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
    // Write-ahead logging: every statement stays a durable commit (synchronous=FULL), with one flush of
    // the log instead of a journal created, flushed and deleted per statement.
    db_->exec("PRAGMA journal_mode=WAL");
    db_->exec("PRAGMA synchronous=FULL");
    // The journals that let one statement or savepoint be undone inside a transaction stay in memory: they
    // are never needed after a crash, and in files they cost two writes for each page a statement changes.
    db_->exec("PRAGMA temp_store=MEMORY");
    createTables();
    note_ = std::make_unique<postingnote::NoteFile>();
    note_->open(bbdd);
  } catch (const std::exception& e) {
    note_.reset();
    statements_.clear();
    db_.reset();
    throw std::runtime_error(e.what());
  }
}

void TdmDDBB::createTables() {
  db_->exec(kCreateFitxatges);
  db_->exec(kCreateQueue);
  db_->exec(kCreateActiveUserClock);
  db_->exec(kDropIndexQueueOrder);
  db_->exec(kIndexQueuePunch);
  db_->exec(kCreateQueueLastId);
  db_->exec(kSeedQueueLastId);
  db_->exec(kTriggerQueueLastId);
  createDeliveryTables();
  createQueueTimes();
  createHealthTable();
}

void TdmDDBB::connectCopyOf(const std::string& bbdd) {
  desconnectar();
  try {
    db_ = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    std::error_code ec;
    if (std::filesystem::exists(bbdd, ec)) {
      const PunchStoreView source(bbdd);
      source.CopyInto(*db_);
    }
    createTables();
    // The copy starts from the real note of the punch being posted and keeps its own in memory.
    note_ = std::make_unique<postingnote::NoteFile>();
    note_->openCopyOf(bbdd);
  } catch (const std::exception& e) {
    note_.reset();
    statements_.clear();
    db_.reset();
    throw std::runtime_error(e.what());
  }
}

TdmDDBB::Batch::Batch(TdmDDBB& store) : store_(store) {
  store_.run("BEGIN IMMEDIATE");
  open_ = true;
}

TdmDDBB::Batch::~Batch() {
  if (!open_ || !store_.db_) return;
  try {
    store_.run("ROLLBACK");
  } catch (const std::exception&) {
    // SQLite has rolled back on its own already (a failed commit); nothing is left open.
  }
}

void TdmDDBB::Batch::commit() {
  if (!open_) return;
  store_.run("COMMIT");
  open_ = false;
}

TdmDDBB::Savepoint::Savepoint(TdmDDBB& store) : store_(store) {
  store_.run("SAVEPOINT punch_instant");
  open_ = true;
}

TdmDDBB::Savepoint::~Savepoint() {
  if (!open_ || !store_.db_) return;
  try {
    store_.run("ROLLBACK TO punch_instant");
    store_.run("RELEASE punch_instant");
  } catch (const std::exception&) {
    // The enclosing transaction is gone already; nothing of the savepoint is left.
  }
}

void TdmDDBB::Savepoint::release() {
  if (!open_) return;
  store_.run("RELEASE punch_instant");
  open_ = false;
}

void TdmDDBB::desconnectar() {
  note_.reset();
  statements_.clear();
  db_.reset();
}

bool TdmDDBB::FitxatgeExistent(const std::string& _user_id, const std::string& _tnakey,
                               const std::string& _datetime) {
  int64_t count = 0;
  try {
    StatementUse query(prepared(kCountFitxatge));
    query->bindNoCopy(1, _user_id);
    query->bindNoCopy(2, _tnakey);
    query->bindNoCopy(3, _datetime);
    if (query->executeStep()) count = query->getColumn(0).getInt64();
  } catch (const std::exception& e) {
    throw Failure(std::string("-> ERROR: ") + e.what(), reasonOf(e));
  }
  if (count == 0) return false;
  try {
    execute(kDeleteFitxatge, {&_user_id, &_tnakey, &_datetime});
  } catch (const std::exception& e) {
    throw Failure(std::string(kDeleteFitxatge) + "-> ERROR: " + e.what(), reasonOf(e));
  }
  return true;
}

void TdmDDBB::FitxatgeAgrupatDeviceInsert(const QueuedPunch& punch) {
  execute(kInsertQueue, {&punch.user_id, &punch.user_name, &punch.user_email, &punch.tnakey, &punch.datetime,
                         &punch.user_group_id, &punch.user_title, &punch.device_id});
  try {
    recordQueuedNow();
  } catch (const std::exception& e) {
    throw Failure("ERROR on \"ddbb.execute\": queued time of the punch", e.what());
  }
}

std::optional<QueuedPunch> TdmDDBB::FitxatgeAgrupatDeviceGetFirst() {
  try {
    StatementUse query(prepared(kFirstQueued));
    if (!query->executeStep()) return std::nullopt;
    return queuedPunch(*query);
  } catch (const std::exception& e) {
    throw Failure(kFirstQueued + "\r\n-> \"FitxatgeAgrupatDeviceGetFirst\" ERROR: " + e.what(), reasonOf(e));
  }
}

void TdmDDBB::FitxatgeAgrupatDeviceDeleteFirst(const QueuedPunch& punch) {
  try {
    execute(kDeleteQueued, {&punch.user_id, &punch.tnakey, &punch.datetime});
  } catch (const std::exception& e) {
    throw Failure(std::string(kDeleteQueued) + "-> \"FitxatgeAgrupatDeviceDeleteFirst\" ERROR: " + e.what(),
                  reasonOf(e));
  }
}

ShiftState TdmDDBB::GetActiveUserClock(const std::string& _user_id) {
  try {
    StatementUse query(prepared(kGetClock));
    query->bindNoCopy(1, _user_id);
    if (query->executeStep()) return shiftState(*query);
    return ShiftState{};
  } catch (const std::exception& e) {
    throw Failure(std::string("SetGetAndDelete_tnaKey ERROR: ") + e.what(), reasonOf(e));
  }
}

void TdmDDBB::SetActiveUserClock(const std::string& _user_id, const ShiftState& state) {
  execute(kSetClock,
          {&_user_id, &state.id, &state.breaks, &state.start_time, &state.id_closed, &state.break_closed});
}

// ---- PunchStoreView

PunchStoreView::PunchStoreView(const std::string& file) : file_(file) {
  std::error_code ec;
  // While the service has the store open, its -wal (or -journal) file is there and a read-only connection
  // shares it; otherwise the file is opened as immutable, so SQLite makes no -wal and -shm files of its
  // own beside it.
  const bool in_use =
      std::filesystem::exists(file + "-wal", ec) || std::filesystem::exists(file + "-journal", ec);
  db_ = std::make_unique<SQLite::Database>(fileUri(file) + (in_use ? "?mode=ro" : "?mode=ro&immutable=1"),
                                           SQLite::OPEN_READONLY | SQLite::OPEN_URI);
  db_->setBusyTimeout(2000);
}

PunchStoreView::~PunchStoreView() = default;

void PunchStoreView::CopyInto(SQLite::Database& target) const {
  SQLite::Backup backup(target, *db_);
  backup.executeStep();
}

SQLite::Statement& PunchStoreView::prepared(const std::string& sql) const {
  return statements_.get(*db_, sql);
}

bool PunchStoreView::HasQueue() const {
  return db_->tableExists("fitxatges_agrupats_device");
}

int64_t PunchStoreView::QueuedCount() const {
  StatementUse query(prepared(kCountQueued));
  return query->executeStep() ? query->getColumn(0).getInt64() : 0;
}

std::vector<QueuedPunch> PunchStoreView::Queue() const {
  std::vector<QueuedPunch> rows;
  StatementUse query(prepared(kQueue));
  while (query->executeStep()) rows.push_back(queuedPunch(*query));
  return rows;
}

std::optional<QueuedPunch> PunchStoreView::FirstQueued() const {
  StatementUse query(prepared(kFirstQueued));
  if (!query->executeStep()) return std::nullopt;
  return queuedPunch(*query);
}

std::optional<ShiftState> PunchStoreView::ShiftStateOf(const std::string& user_id) const {
  StatementUse query(prepared(kGetClock));
  query->bind(1, user_id);
  if (!query->executeStep()) return std::nullopt;
  return shiftState(*query);
}
