/*
 * Keeps prepared statements by their SQL text and returns them to a reusable state after a use.
 */
#include "platform/sqlite_statements.h"

#include <SQLiteCpp/SQLiteCpp.h>

StatementUse::~StatementUse() {
  // tryReset returns an error code where reset would throw, and a throw must not leave a
  // destructor.
  statement_.tryReset();
  try {
    statement_.clearBindings();  // cannot fail in practice; nothing to do if it did
  } catch (const SQLite::Exception&) {
  }
}

StatementCache::StatementCache() = default;
StatementCache::~StatementCache() = default;

SQLite::Statement& StatementCache::get(SQLite::Database& db, const std::string& sql) {
  std::unique_ptr<SQLite::Statement>& slot = statements_[sql];
  if (!slot) {
    try {
      slot = std::make_unique<SQLite::Statement>(db, sql);
    } catch (...) {
      statements_.erase(sql);
      throw;
    }
  }
  return *slot;
}

void StatementCache::clear() {
  statements_.clear();
}
