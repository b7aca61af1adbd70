/*
 * Stores typed values by folder and name in one SQLite file and shares a connection to it within
 * the process. Reads and writes take the hive's mutex and use statements that are prepared once
 * and kept. While a ReadScope lives, reads share a transaction that the first of them opens; while
 * a RunCache lives, values and known folders are answered from memory. A write first ends the
 * shared transaction and forgets the cached value, and caches the new state after the file has
 * taken it.
 */
#include "platform/config_hive.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/file_access.h"
#include "platform/sqlite_statements.h"

namespace {

// NOCASE compares folders and names without regard to ASCII case. cacheKey folds the same letters,
// and the two have to stay in step.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS folders (
  folder TEXT NOT NULL PRIMARY KEY COLLATE NOCASE
);
CREATE TABLE IF NOT EXISTS hive_values (
  folder TEXT NOT NULL COLLATE NOCASE,
  name   TEXT NOT NULL COLLATE NOCASE,
  type   INTEGER NOT NULL,
  data   BLOB,
  PRIMARY KEY (folder, name)
);
)sql";

// `missing` lets a caller tell an absent hive from one that cannot be used.
[[noreturn]] void fail(const std::string& file, const std::string& why, bool missing = false) {
  throw HiveError("Cannot open the configuration hive " + file + ": " + why, missing);
}

// Atomic because setCreateMissing changes it without taking the mutex of shared().
std::atomic<bool> create_missing{true};

// The file must be there: a missing one is named as such, a folder or file the caller may not enter or
// read as a permission problem.
void checkPresent(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) return;
  // ENOTDIR means that a part of the path is a file where a folder is needed, so the hive cannot
  // exist there either.
  if (errno == ENOENT || errno == ENOTDIR) {
    fail(file,
         "there is no such file (check $BS2_QUENDRA_REGISTRY; BS2_Quendra config import or config set, or "
         "BS2_Quendra_Settings, makes a new hive)",
         true);
  }
  fail(file, std::strerror(errno) + std::string(" (the hive or one of its folders may not be entered or read "
                                                "by this user: is it a member of the group bs2_quendra?)"));
}

void ensureParentFolder(const std::string& file) {
  const auto parent = std::filesystem::path(file).parent_path();
  try {
    fileaccess::createFolders(parent, fileaccess::kHiveFolderMode);
  } catch (const std::exception& e) {
    fail(file, e.what());
  }
}

// Creates the file with mode 0660 before SQLite sees it: it holds scrambled secrets, and the service and
// the administrators' group share it. SQLite gives its journal files the same mode.
void ensureFile(const std::string& file) {
  try {
    fileaccess::ensureFile(file, fileaccess::kHiveFileMode);
  } catch (const std::exception& e) {
    fail(file, e.what());
  }
}

// Relies on the column order name, type, data, which kGet and kList share.
ConfigHive::Value readRow(SQLite::Statement& row) {
  ConfigHive::Value value;
  value.name = row.getColumn(0).getString();
  value.type = static_cast<ConfigHive::Type>(row.getColumn(1).getInt());
  const SQLite::Column data = row.getColumn(2);
  switch (value.type) {
    case ConfigHive::Type::Integer:
      // Narrowed to 32 bits: a stored 4294967295 comes out as -1.
      value.integer = static_cast<int32_t>(data.getInt64());
      break;
    case ConfigHive::Type::Binary: {
      // SQLite answers a null pointer for an empty blob; with a length of 0 that is still a valid
      // empty range.
      const auto* begin = static_cast<const uint8_t*>(data.getBlob());
      value.bytes.assign(begin, begin + data.getBytes());
      break;
    }
    case ConfigHive::Type::Text:
    // A type number unknown here is read as text and keeps its number in `type`.
    default:
      value.text = data.getString();
      break;
  }
  return value;
}

constexpr const char* kFolderExists = "SELECT 1 FROM folders WHERE folder = ?";
constexpr const char* kInsertFolder = "INSERT INTO folders(folder) VALUES (?) ON CONFLICT DO NOTHING";
constexpr const char* kGet = "SELECT name, type, data FROM hive_values WHERE folder = ? AND name = ?";
// An existing row gets the new type and data but keeps the spelling of its name: writing "PORT"
// over "Port" leaves "Port".
constexpr const char* kUpsert =
    "INSERT INTO hive_values(folder, name, type, data) VALUES (?, ?, ?, ?) "
    "ON CONFLICT(folder, name) DO UPDATE SET type = excluded.type, data = excluded.data";
constexpr const char* kRemove = "DELETE FROM hive_values WHERE folder = ? AND name = ?";
constexpr const char* kList = "SELECT name, type, data FROM hive_values WHERE folder = ? ORDER BY name";
constexpr const char* kBegin = "BEGIN";
constexpr const char* kCommit = "COMMIT";

}  // namespace

std::string ConfigHive::currentPath() {
  const char* env = std::getenv("BS2_QUENDRA_REGISTRY");
  return env != nullptr && *env != '\0' ? std::string(env) : std::string(kDefaultPath);
}

std::shared_ptr<ConfigHive> ConfigHive::shared() {
  static std::mutex mutex;
  static std::shared_ptr<ConfigHive> hive;
  const std::string path = currentPath();
  std::lock_guard guard(mutex);
  // The second test notices a file that was replaced under the same path. It is put off while a
  // read scope or run cache is open, so that such a run stays on one connection; a changed path
  // reopens at once.
  if (!hive || hive->file() != path ||
      (hive->read_scopes_ == 0 && hive->run_caches_ == 0 && !hive->sameFile(path))) {
    // Let go before opening, so that a failing constructor leaves no hive here and the next call
    // tries again. Callers that still hold the old pointer keep their connection.
    hive.reset();
    hive = std::make_shared<ConfigHive>(path, create_missing ? Mode::ReadWrite : Mode::Existing);
  }
  return hive;
}

void ConfigHive::setCreateMissing(bool create) {
  create_missing = create;
}

// Opens a connection of its own on each call, apart from the one that shared() keeps.
std::shared_ptr<ConfigHive> ConfigHive::openReadOnly() {
  return std::make_shared<ConfigHive>(currentPath(), Mode::ReadOnly);
}

ConfigHive::ConfigHive(const std::string& file, Mode mode) : file_(file) {
  if (file.empty()) fail(file, "no file name");
  if (mode == Mode::ReadWrite) {
    ensureParentFolder(file);
    ensureFile(file);
  } else {
    checkPresent(file);
  }
  // Asked before SQLite opens the file, so that the error names the system's reason.
  const int wanted = mode == Mode::ReadOnly ? R_OK : R_OK | W_OK;
  if (::access(file.c_str(), wanted) != 0) fail(file, std::strerror(errno));
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) fail(file, std::strerror(errno));
  // Device and inode identify the opened file for sameFile, whatever later happens to its path.
  device_ = st.st_dev;
  inode_ = st.st_ino;
  try {
    if (mode == Mode::ReadOnly) {
      openReadOnlyDatabase();
      // Leaves before the journal mode and the schema, since both may write to the file.
      return;
    }
    db_ = std::make_unique<SQLite::Database>(file, SQLite::OPEN_READWRITE);
    // Set before the first statements, so that these too wait for a lock held by another
    // connection.
    db_->setBusyTimeout(kBusyTimeoutMs);
    db_->exec("PRAGMA journal_mode=WAL");
    db_->exec(kSchema);
  } catch (const SQLite::Exception& e) {
    db_.reset();
    fail(file, e.what());
  }
}

// SQLite reads a WAL hive opened read-only even where it cannot create the "-shm" file beside it (a folder
// it may not write): it then keeps that index in its own memory.
void ConfigHive::openReadOnlyDatabase() {
  db_ = std::make_unique<SQLite::Database>(file_, SQLite::OPEN_READONLY);
  db_->setBusyTimeout(kBusyTimeoutMs);
  SQLite::Statement probe(*db_, "SELECT count(*) FROM hive_values");  // a file that is no hive fails here
  probe.executeStep();
}

ConfigHive::~ConfigHive() = default;

// False as well when nothing is at the path any more, which makes shared() open the hive anew.
bool ConfigHive::sameFile(const std::string& path) const {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_;
}

// The SQL matters on the first use of a slot and is ignored afterwards, so a slot must be paired
// with one and the same text.
SQLite::Statement& ConfigHive::prepared(std::unique_ptr<SQLite::Statement>& slot, const char* sql) {
  if (!slot) slot = std::make_unique<SQLite::Statement>(*db_, sql);
  return *slot;
}

// Counts the scope without starting a transaction; the first read that reaches the file does that.
ConfigHive::ReadScope::ReadScope(std::shared_ptr<ConfigHive> hive) : hive_(std::move(hive)) {
  std::lock_guard guard(hive_->mutex_);
  ++hive_->read_scopes_;
}

// The guard is a local and is released before the member hive_, so the mutex is unlocked while the
// hive still exists.
ConfigHive::ReadScope::~ReadScope() {
  std::lock_guard guard(hive_->mutex_);
  if (--hive_->read_scopes_ == 0) hive_->endScopedRead();
}

ConfigHive::RunCache::RunCache(std::shared_ptr<ConfigHive> hive) : hive_(std::move(hive)) {
  std::lock_guard guard(hive_->mutex_);
  ++hive_->run_caches_;
}

// Nested caches share their contents, which are dropped when the last of them ends.
ConfigHive::RunCache::~RunCache() {
  std::lock_guard guard(hive_->mutex_);
  if (--hive_->run_caches_ > 0) return;
  hive_->cached_.clear();
  hive_->known_folders_.clear();
}

// The zero byte keeps the parts apart: without it folder "ab" with name "c" and folder "a" with
// name "bc" would share a key. An empty name gives the key of the folder itself.
std::string ConfigHive::cacheKey(const std::string& folder, const std::string& name) {
  std::string key;
  key.reserve(folder.size() + 1 + name.size());
  for (const char c : folder) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  key += '\0';
  for (const char c : name) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return key;
}

void ConfigHive::cacheWritten(const std::string& folder, const std::string& name,
                              const std::optional<Value>& value) {
  if (run_caches_ == 0) return;
  // A written value implies its folder, because putLocked inserts that row first.
  known_folders_.insert(cacheKey(folder, ""));
  cached_[cacheKey(folder, name)] = value;
}

void ConfigHive::forgetCached(const std::string& folder, const std::string& name) {
  if (run_caches_ == 0) return;
  cached_.erase(cacheKey(folder, name));
}

// Does nothing outside a scope or when the transaction is already open. After a write has ended
// it, the next read opens a new one and so sees that write.
void ConfigHive::beginScopedRead() {
  if (read_scopes_ == 0 || in_scoped_read_) return;
  StatementUse(prepared(begin_, kBegin))->exec();
  in_scoped_read_ = true;
}

// A read-only transaction: ending it needs no lock and no disk; should it still fail, it is rolled back.
void ConfigHive::endScopedRead() {
  if (!in_scoped_read_) return;
  // Cleared before the commit, so that a failure does not leave the hive believing that a
  // transaction is still open.
  in_scoped_read_ = false;
  try {
    StatementUse(prepared(commit_, kCommit))->exec();
  } catch (const std::exception&) {
    try {
      // Autocommit is off while a transaction is open, so 0 means there is something to roll back.
      if (sqlite3_get_autocommit(db_->getHandle()) == 0) db_->exec("ROLLBACK");
    } catch (const std::exception&) {
      // the connection has no transaction left to end
    }
  }
}

bool ConfigHive::folderExists(const std::string& folder) {
  std::lock_guard guard(mutex_);
  if (run_caches_ > 0 && known_folders_.count(cacheKey(folder, "")) > 0) return true;
  beginScopedRead();
  StatementUse query(prepared(folder_exists_, kFolderExists));
  query->bindNoCopy(1, folder);
  const bool exists = query->executeStep();
  // Only a found folder is remembered; an absent one is looked up again, as another process may
  // create it.
  if (exists && run_caches_ > 0) known_folders_.insert(cacheKey(folder, ""));
  return exists;
}

// Checked first, so that opening an existing folder (every read does) takes no write lock.
void ConfigHive::createFolder(const std::string& folder) {
  std::lock_guard guard(mutex_);
  if (run_caches_ > 0 && known_folders_.count(cacheKey(folder, "")) > 0) return;
  beginScopedRead();
  bool exists = false;
  {
    // The block ends the use of this query before the transaction is closed and the insert runs.
    StatementUse query(prepared(folder_exists_, kFolderExists));
    query->bindNoCopy(1, folder);
    exists = query->executeStep();
  }
  if (!exists) {
    // In WAL mode a read transaction cannot turn into a writing one once another connection has
    // written since its snapshot, so it is ended first. Should another process insert the folder
    // in between, ON CONFLICT DO NOTHING accepts that.
    endScopedRead();
    StatementUse insert(prepared(insert_folder_, kInsertFolder));
    insert->bind(1, folder);
    insert->exec();
  }
  if (run_caches_ > 0) known_folders_.insert(cacheKey(folder, ""));
}

std::optional<ConfigHive::Value> ConfigHive::get(const std::string& folder, const std::string& name) {
  std::lock_guard guard(mutex_);
  std::string key;
  if (run_caches_ > 0) {
    key = cacheKey(folder, name);
    // A cached entry may itself be empty: that is a value known to be absent, answered without
    // asking the file.
    if (const auto found = cached_.find(key); found != cached_.end()) return found->second;
  }
  beginScopedRead();
  StatementUse query(prepared(get_, kGet));
  query->bindNoCopy(1, folder);
  query->bindNoCopy(2, name);
  std::optional<Value> value;
  if (query->executeStep()) value = readRow(*query);
  // Absence is stored too, so repeated reads of an unset value query the file once per run.
  if (run_caches_ > 0) cached_.emplace(std::move(key), value);
  return value;
}

// The caller holds the mutex and an open transaction, so that the folder row and the value appear
// together or not at all.
void ConfigHive::putLocked(const std::string& folder, const Value& value) {
  {
    StatementUse folder_row(prepared(insert_folder_, kInsertFolder));
    folder_row->bind(1, folder);
    folder_row->exec();
  }
  StatementUse insert(prepared(upsert_, kUpsert));
  insert->bind(1, folder);
  insert->bind(2, value.name);
  insert->bind(3, static_cast<int>(value.type));
  switch (value.type) {
    case Type::Integer:
      insert->bind(4, value.integer);
      break;
    case Type::Binary: {
      // SQLite stores NULL when given a null blob pointer, and data() of an empty vector may be
      // null. The address of a dummy byte with length 0 stores an empty blob instead.
      static const uint8_t none = 0;
      insert->bind(4, value.bytes.empty() ? &none : value.bytes.data(), static_cast<int>(value.bytes.size()));
      break;
    }
    case Type::Text:
      insert->bind(4, value.text);
      break;
  }
  insert->exec();
}

void ConfigHive::put(const std::string& folder, const Value& value) {
  std::lock_guard guard(mutex_);
  // SQLite does not nest BEGIN, so the scope's read transaction has to be over before this one
  // starts.
  endScopedRead();
  forgetCached(folder, value.name);  // a failed write leaves the value to be read from the file
  // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
  // not halfway through. Without a commit the destructor rolls back.
  SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
  putLocked(folder, value);
  transaction.commit();
  cacheWritten(folder, value.name, value);
}

// One transaction for the whole list: a failure leaves none of the values written. When a name
// occurs twice, the later value wins in the file and in the cache, since both loops keep the
// order.
void ConfigHive::putAll(const std::string& folder, const std::vector<Value>& values) {
  std::lock_guard guard(mutex_);
  endScopedRead();
  for (const auto& value : values) forgetCached(folder, value.name);
  SQLite::Transaction transaction(*db_, SQLite::TransactionBehavior::IMMEDIATE);
  for (const auto& value : values) putLocked(folder, value);
  transaction.commit();
  for (const auto& value : values) cacheWritten(folder, value.name, value);
}

bool ConfigHive::remove(const std::string& folder, const std::string& name) {
  std::lock_guard guard(mutex_);
  endScopedRead();
  forgetCached(folder, name);
  // A single statement is its own transaction, so none is opened here. The folder's row stays even
  // when its last value goes.
  StatementUse erase(prepared(remove_, kRemove));
  erase->bind(1, folder);
  erase->bind(2, name);
  const bool removed = erase->exec() > 0;
  // Records the absence whether or not a row was deleted, as the value is gone in both cases.
  if (run_caches_ > 0) cached_[cacheKey(folder, name)] = std::nullopt;
  return removed;
}

// Goes to the file even while a run cache is open, because the cache cannot tell whether it knows
// all values of a folder. An unknown folder gives an empty list.
std::vector<ConfigHive::Value> ConfigHive::list(const std::string& folder) {
  std::lock_guard guard(mutex_);
  beginScopedRead();
  StatementUse query(prepared(list_, kList));
  query->bind(1, folder);
  std::vector<Value> values;
  while (query->executeStep()) values.push_back(readRow(*query));
  return values;
}
