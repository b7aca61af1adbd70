#include "service/punch/punch_store.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <stdexcept>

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

// The queue is read oldest first and its rows are removed by punch: these indexes keep both from scanning
// the whole queue for every drained punch. They change no statement's result.
const char* const kIndexQueueOrder =
    "CREATE INDEX IF NOT EXISTS fitxatges_agrupats_device_order ON fitxatges_agrupats_device "
    "(julianday(datetime))";
const char* const kIndexQueuePunch =
    "CREATE INDEX IF NOT EXISTS fitxatges_agrupats_device_punch ON fitxatges_agrupats_device "
    "(user_id, tnakey, datetime)";

const char* const kCountFitxatge =
    "SELECT COUNT(*) FROM fitxatges WHERE user_id = ? AND tnakey = ? AND datetime = ?";
const char* const kDeleteFitxatge = "DELETE FROM fitxatges WHERE user_id = ? AND tnakey = ? AND datetime = ?";
const char* const kInsertQueue =
    "INSERT INTO fitxatges_agrupats_device (user_id, user_name, user_email, tnakey, datetime, user_group_id, "
    "user_title, device_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
// julianday() reads the offset of the text, so the order is the order of the UTC instants; rowid keeps
// punches of the same instant in the order they were queued.
const char* const kFirstQueued =
    "SELECT user_id, user_name, user_email, tnakey, datetime, user_group_id, user_title, device_id "
    "FROM fitxatges_agrupats_device ORDER BY julianday(datetime), rowid LIMIT 1";
const char* const kDeleteQueued =
    "DELETE FROM fitxatges_agrupats_device WHERE user_id = ? AND tnakey = ? AND datetime = ?";
const char* const kGetClock =
    "SELECT id, break, start_time, id_closed, break_closed FROM active_user_clock WHERE user_id = ?";
const char* const kSetClock =
    "INSERT OR REPLACE INTO active_user_clock (user_id, id, break, start_time, id_closed, break_closed) "
    "VALUES (?, ?, ?, ?, ?, ?)";

std::string text(const SQLite::Statement& query, int column) {
  return query.getColumn(column).getString();
}

}  // namespace

TdmDDBB::TdmDDBB() = default;
TdmDDBB::~TdmDDBB() = default;

SQLite::Database& TdmDDBB::db() {
  if (!db_) throw std::runtime_error("DDBB not connected");
  return *db_;
}

void TdmDDBB::execute(const std::string& sql, std::initializer_list<const std::string*> values) {
  try {
    SQLite::Statement query(db(), sql);
    int index = 1;
    for (const std::string* value : values) query.bind(index++, *value);
    query.exec();
  } catch (const std::exception&) {
    throw std::runtime_error("ERROR on \"ddbb.execute\": " + sql);
  }
}

void TdmDDBB::connectar(const std::string& bbdd) {
  desconnectar();
  try {
    db_ = std::make_unique<SQLite::Database>(bbdd, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
    // Write-ahead logging: every statement stays a durable commit (synchronous=FULL), with one flush of
    // the log instead of a journal created, flushed and deleted per statement.
    db_->exec("PRAGMA journal_mode=WAL");
    db_->exec("PRAGMA synchronous=FULL");
    db_->exec(kCreateFitxatges);
    db_->exec(kCreateQueue);
    db_->exec(kCreateActiveUserClock);
    db_->exec(kIndexQueueOrder);
    db_->exec(kIndexQueuePunch);
  } catch (const std::exception& e) {
    db_.reset();
    throw std::runtime_error(e.what());
  }
}

TdmDDBB::Batch::Batch(TdmDDBB& store) : store_(store) {
  store_.db().exec("BEGIN IMMEDIATE");
  open_ = true;
}

TdmDDBB::Batch::~Batch() {
  if (!open_ || !store_.db_) return;
  try {
    store_.db_->exec("ROLLBACK");
  } catch (const std::exception&) {
    // SQLite has rolled back on its own already (a failed commit); nothing is left open.
  }
}

void TdmDDBB::Batch::commit() {
  if (!open_) return;
  store_.db().exec("COMMIT");
  open_ = false;
}

void TdmDDBB::desconnectar() {
  db_.reset();
}

bool TdmDDBB::FitxatgeExistent(const std::string& _user_id, const std::string& _tnakey,
                               const std::string& _datetime) {
  int64_t count = 0;
  try {
    SQLite::Statement query(db(), kCountFitxatge);
    query.bind(1, _user_id);
    query.bind(2, _tnakey);
    query.bind(3, _datetime);
    if (query.executeStep()) count = query.getColumn(0).getInt64();
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("-> ERROR: ") + e.what());
  }
  if (count == 0) return false;
  try {
    execute(kDeleteFitxatge, {&_user_id, &_tnakey, &_datetime});
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(kDeleteFitxatge) + "-> ERROR: " + e.what());
  }
  return true;
}

void TdmDDBB::FitxatgeAgrupatDeviceInsert(const std::string& _user_id, const std::string& _user_name,
                                          const std::string& _user_email, const std::string& _tnakey,
                                          const std::string& _datetime, const std::string& _user_group_id,
                                          const std::string& _user_title, const std::string& _device_id) {
  execute(kInsertQueue, {&_user_id, &_user_name, &_user_email, &_tnakey, &_datetime, &_user_group_id,
                         &_user_title, &_device_id});
}

bool TdmDDBB::FitxatgeAgrupatDeviceGetFirst(std::string& _user_id, std::string& _user_name,
                                            std::string& _user_email, std::string& _tnakey,
                                            std::string& _datetime, std::string& _user_group_id,
                                            std::string& _user_title, std::string& _device_id) {
  try {
    SQLite::Statement query(db(), kFirstQueued);
    if (!query.executeStep()) return false;
    _user_id = text(query, 0);
    _user_name = text(query, 1);
    _user_email = text(query, 2);
    _tnakey = text(query, 3);
    _datetime = text(query, 4);
    _user_group_id = text(query, 5);
    _user_title = text(query, 6);
    _device_id = text(query, 7);
    return true;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(kFirstQueued) +
                             "\r\n-> \"FitxatgeAgrupatDeviceGetFirst\" ERROR: " + e.what());
  }
}

void TdmDDBB::FitxatgeAgrupatDeviceDeleteFirst(const std::string& _user_id, const std::string& _tnakey,
                                               const std::string& _datetime) {
  try {
    execute(kDeleteQueued, {&_user_id, &_tnakey, &_datetime});
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string(kDeleteQueued) +
                             "-> \"FitxatgeAgrupatDeviceDeleteFirst\" ERROR: " + e.what());
  }
}

bool TdmDDBB::GetActiveUserClock(const std::string& _user_id, std::string& _id, std::string& _break,
                                 std::string& _start_time, std::string& _id_closed,
                                 std::string& _break_closed) {
  try {
    SQLite::Statement query(db(), kGetClock);
    query.bind(1, _user_id);
    if (query.executeStep()) {
      _id = text(query, 0);
      _break = text(query, 1);
      _start_time = text(query, 2);
      _id_closed = text(query, 3);
      _break_closed = text(query, 4);
    } else {
      _id = "";
      _break = "[]";
      _start_time = "";
      _id_closed = "";
      _break_closed = "";
    }
    return true;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("SetGetAndDelete_tnaKey ERROR: ") + e.what());
  }
}

void TdmDDBB::SetActiveUserClock(const std::string& _user_id, const std::string& _id,
                                 const std::string& _break, const std::string& _start_time,
                                 const std::string& _id_closed, const std::string& _break_closed) {
  execute(kSetClock, {&_user_id, &_id, &_break, &_start_time, &_id_closed, &_break_closed});
}
