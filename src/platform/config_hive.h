// ConfigHive: typed name/value folders in one SQLite file, the stand-in for the registry.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

// The hive file cannot be opened or created (missing rights, not a database, folder not creatable).
class HiveError : public std::runtime_error {
 public:
  explicit HiveError(const std::string& message, bool missing = false)
      : std::runtime_error(message), missing_(missing) {}
  // No file at the path (and it was not to be created): most often a mistyped $BS2_QUENDRA_REGISTRY.
  bool missing() const { return missing_; }

 private:
  bool missing_ = false;
};

// One file holds every folder as rows (folder, name, type, data). Folder paths are written as on
// Windows ("SYSTEM\CurrentControlSet\Services\BS2_Quendra_CONF"); folders and value names compare
// case-insensitively. Every value is read and written whole; nothing is cached, so a write by one
// program is seen by the other's next read (WAL mode, busy time-out). Each statement is prepared once per
// connection and reset after every use, so no read keeps its snapshot open, except inside a ReadScope.
class ConfigHive {
 public:
  // The reads made while a scope is open share one read transaction of the file: they see the hive as it
  // was at the first of them, and cost no lock of their own. A write through this hive ends that
  // transaction first (it is made and seen as without a scope), and the next read starts a new one. Scopes
  // nest; the transaction ends with the outermost. Meant for the reads of one unit of work (one punch, one
  // employee), never held across runs: nothing read in it is kept after it ends.
  class ReadScope {
   public:
    explicit ReadScope(std::shared_ptr<ConfigHive> hive);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

   private:
    std::shared_ptr<ConfigHive> hive_;
  };

  // While a cache is open, each value is read from the file once: later reads of it, and of whether a
  // folder exists, are answered from memory, and a write through this hive updates what is kept. For one
  // run of a job, whose settings are those of its start: a value another program writes meanwhile is seen
  // by the next run. Caches nest; what is kept is dropped when the outermost ends. Lists are always read.
  class RunCache {
   public:
    explicit RunCache(std::shared_ptr<ConfigHive> hive);
    ~RunCache();
    RunCache(const RunCache&) = delete;
    RunCache& operator=(const RunCache&) = delete;

   private:
    std::shared_ptr<ConfigHive> hive_;
  };

  enum class Type : int { Text = 1, Binary = 3, Integer = 4 };  // REG_SZ, REG_BINARY, REG_DWORD

  struct Value {
    std::string name;
    Type type = Type::Text;
    std::string text;            // Text
    int32_t integer = 0;         // Integer
    std::vector<uint8_t> bytes;  // Binary
  };

  static constexpr const char* kDefaultPath = "/var/lib/bs2_quendra/config/registry.db";
  static constexpr int kBusyTimeoutMs = 5000;

  // $BS2_QUENDRA_REGISTRY, or the default path when it is unset or empty.
  static std::string currentPath();
  // The hive at currentPath(), shared within the process; opened again when the variable names another
  // file or the file was replaced (checked at every call outside a ReadScope and a RunCache; inside one,
  // the reads see the file its first read saw). Throws HiveError.
  static std::shared_ptr<ConfigHive> shared();
  // Whether shared() may create a missing hive (and its folder). The service and --run-once only use a
  // hive that exists: a mistyped path must not leave a new, empty hive (or folders) behind. Process-wide.
  static void setCreateMissing(bool create);

  // The hive at currentPath() opened for reading only: nothing is created (no file, no folder, no
  // schema), a hive file that is readable but not writable works, every write fails. Throws HiveError,
  // also when the file does not exist.
  static std::shared_ptr<ConfigHive> openReadOnly();

  enum class Mode { ReadWrite, Existing, ReadOnly };
  // ReadWrite opens the file, creating it (mode 0660) and its parent folder when missing; Existing opens an
  // existing file for reading and writing; ReadOnly only opens an existing file for reading. Throws
  // HiveError (missing() when there is no file and it was not to be created).
  explicit ConfigHive(const std::string& file, Mode mode = Mode::ReadWrite);
  ~ConfigHive();
  ConfigHive(const ConfigHive&) = delete;
  ConfigHive& operator=(const ConfigHive&) = delete;

  const std::string& file() const { return file_; }

  bool folderExists(const std::string& folder);
  void createFolder(const std::string& folder);
  std::optional<Value> get(const std::string& folder, const std::string& name);
  // Writes a value (creating the folder), replacing any earlier value of that name whatever its type.
  void put(const std::string& folder, const Value& value);
  // Writes several values in one transaction: all of them or none.
  void putAll(const std::string& folder, const std::vector<Value>& values);
  // Removes a value; false when there was none.
  bool remove(const std::string& folder, const std::string& name);
  // Every value of the folder, in case-insensitive name order.
  std::vector<Value> list(const std::string& folder);

 private:
  bool sameFile(const std::string& path) const;
  void openReadOnlyDatabase();
  void putLocked(const std::string& folder, const Value& value);
  // Inside a scope: the shared read transaction, begun at the first read. Before a write: that transaction
  // ended. Both with mutex_ held.
  void beginScopedRead();
  void endScopedRead();
  // The key of a value in the run cache: folder and name compare as the file compares them (ASCII case).
  static std::string cacheKey(const std::string& folder, const std::string& name);
  // After a write (or a failed one) of the value: what the run cache keeps of it.
  void cacheWritten(const std::string& folder, const std::string& name, const std::optional<Value>& value);
  void forgetCached(const std::string& folder, const std::string& name);
  // The statement of `sql` in `slot`, prepared on first use.
  SQLite::Statement& prepared(std::unique_ptr<SQLite::Statement>& slot, const char* sql);

  std::string file_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::mutex mutex_;
  std::unique_ptr<SQLite::Database> db_;
  std::atomic<int> read_scopes_{0};                               // open ReadScopes
  bool in_scoped_read_ = false;                                   // their read transaction is open
  std::atomic<int> run_caches_{0};                                // open RunCaches
  std::unordered_map<std::string, std::optional<Value>> cached_;  // by cacheKey; nullopt: no such value
  std::unordered_set<std::string> known_folders_;                 // by cacheKey(folder, "")
  // Prepared on first use; declared after db_ so that they are finalized before it closes.
  std::unique_ptr<SQLite::Statement> folder_exists_, insert_folder_, get_, upsert_, remove_, list_, begin_,
      commit_;
};
