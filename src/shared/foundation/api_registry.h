// TAPIRegistry: the configuration store, folders of typed values below SYSTEM\CurrentControlSet\Services.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/config_hive.h"

// The folder cannot be opened or created. what() is "Error opening \SYSTEM\CurrentControlSet\Services\" +
// carpeta, followed by ": " and the store's own reason when the store failed; cause() is that reason (or
// why a folder opened without creating it is missing).
class RegistryOpenError : public std::runtime_error {
 public:
  RegistryOpenError(const std::string& message, std::string cause, bool hive_missing = false)
      : std::runtime_error(message), cause_(std::move(cause)), hive_missing_(hive_missing) {}
  const std::string& cause() const { return cause_; }
  // There is no hive file, and it was not to be created (HiveError::missing).
  bool hiveMissing() const { return hive_missing_; }

 private:
  std::string cause_;
  bool hive_missing_ = false;
};

class TAPIRegistry {
 public:
  // While one is alive, the reads of this process's hive share one read transaction: they see the hive as
  // at the first of them and take no lock each (a write ends it, as ConfigHive::ReadScope says). For the
  // reads of one punch or one employee. A hive that cannot be opened gives a scope that does nothing: the
  // reads themselves then fail as they would without it.
  class ReadScope {
   public:
    ReadScope();
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

   private:
    std::unique_ptr<ConfigHive::ReadScope> scope_;
  };

  // While one is alive, each value of this process's hive is read from the file once and kept, and a
  // write updates what is kept (ConfigHive::RunCache): for one run of a job. A hive that cannot be opened
  // gives a scope that does nothing.
  class RunScope {
   public:
    RunScope();
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

   private:
    std::unique_ptr<ConfigHive::RunCache> cache_;
  };

  // While one is alive, nothing this process does through a TAPIRegistry reaches the hive: the hive is
  // opened for reading only, every write (and every folder a Create would make) is held in memory, and the
  // reads see the held values over the stored ones. For a dry run of a job (the preview): the job's own
  // code runs as it would and the hive stays as it was. One at a time, on the thread that runs the job.
  class HeldWrites {
   public:
    // Fails with RegistryOpenError ("Error opening ..." and the reason) when the hive cannot be read.
    HeldWrites();
    ~HeldWrites();
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;
    // The number of values written (or deleted) while it was alive.
    size_t Count() const;
  };

  enum class ValueKind { Text, Integer, Binary };
  struct ValueInfo {
    std::string name;
    ValueKind kind;
    std::string text;            // Text
    int32_t integer = 0;         // Integer
    std::vector<uint8_t> bytes;  // Binary
  };

  // Opens the folder "SYSTEM\CurrentControlSet\Services\" + carpeta; creates it when CanCreate.
  // Failure: "Error opening \SYSTEM\CurrentControlSet\Services\" + carpeta.
  static std::unique_ptr<TAPIRegistry> Create(const std::string& carpeta, bool CanCreate);
  // Opens an existing folder for reading only: creates no hive file, hive folder or configuration folder,
  // and works on a hive that is readable but not writable; writes through it fail. Failure as Create.
  static std::unique_ptr<TAPIRegistry> OpenReadOnly(const std::string& carpeta);
  ~TAPIRegistry();

  // Class-level shortcuts: open the folder (creating it), one read or write, close.
  static std::string GetString(const std::string& carpeta, const std::string& name);
  static void SetString(const std::string& carpeta, const std::string& name, const std::string& value);
  static int32_t GetInteger(const std::string& carpeta, const std::string& name);
  static void SetInteger(const std::string& carpeta, const std::string& name, int32_t value);
  static bool GetBool(const std::string& carpeta, const std::string& name);
  static bool GetBoolExcept(const std::string& carpeta, const std::string& name);
  static void SetBool(const std::string& carpeta, const std::string& name, bool value);
  static void DelValue(const std::string& carpeta, const std::string& name);
  // Doubles every backslash, then puts a backslash before every double quote.
  static std::string AddJSONEscapeCodes(const std::string& Name);

  // Instance reads and writes on the open folder (same rules as the shortcuts).
  std::string ReadString(const std::string& name) const;  // "" when missing; wrong type throws
  int32_t ReadInteger(const std::string& name) const;  // missing/wrong type: "\"name\" integer don't exists."
  bool ReadBool(const std::string& name) const;        // any failure: false
  bool ReadBoolExcept(const std::string& name) const;  // failure raised
  std::vector<uint8_t> ReadBinary(const std::string& name) const;  // missing/wrong type throws
  bool ValueExists(const std::string& name) const;
  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, int32_t value);
  void WriteBool(const std::string& name, bool value);
  void WriteBinary(const std::string& name, const std::vector<uint8_t>& bytes);
  // Writes every value in one go: all of them or none (Text, Integer or Binary as the kind says).
  void WriteValues(const std::vector<ValueInfo>& values);
  void DeleteValue(const std::string& name);  // missing is not an error
  std::vector<ValueInfo> ListValues() const;  // in name order
  const std::string& folderPath() const { return folder_; }

 private:
  TAPIRegistry(std::shared_ptr<ConfigHive> hive, std::string folder);
  std::optional<ConfigHive::Value> get(const std::string& name) const;
  void put(const ConfigHive::Value& value);

  std::shared_ptr<ConfigHive> hive_;
  std::string folder_;  // "SYSTEM\CurrentControlSet\Services\" + carpeta
};
