// Prepared SQLite statements kept for the life of a connection, and the scope of one use of a statement.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

// Resets a statement and clears its values when a use of it ends, however it ends (a throw included): a
// statement left stepped would keep its read transaction, and with it an old snapshot of the file, open,
// and the next use of it would find it finished. Values bound without a copy (bindNoCopy) need only
// outlive the use.
class StatementUse {
 public:
  explicit StatementUse(SQLite::Statement& statement) : statement_(statement) {}
  ~StatementUse();
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  SQLite::Statement* operator->() { return &statement_; }
  SQLite::Statement& operator*() { return statement_; }

 private:
  SQLite::Statement& statement_;
};

// The statements of one connection, each prepared at its first use and kept by its SQL text. clear()
// finalizes them all; it must run before the connection is closed (and before another one is opened).
class StatementCache {
 public:
  StatementCache();
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  SQLite::Statement& get(SQLite::Database& db, const std::string& sql);
  void clear();

 private:
  std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements_;
};
