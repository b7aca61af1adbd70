/*
 * Reads and writes named, typed values in folders of a ConfigHive, below the services path. Create
 * opens a folder and returns an object whose single reads go through get and whose writes end in
 * the hive. While a HeldWrites exists, the shared pointer held diverts this: writes and deletions
 * stay in memory, and reads look there before they ask the hive. The pointer is checked at each
 * call, so the diversion also covers objects created before it was set.
 */
#include "shared/foundation/api_registry.h"

#include <strings.h>

#include <algorithm>
#include <map>

namespace {

// Create and OpenReadOnly both put this before the caller's folder name, so the folder keys of the
// held writes contain it too.
const std::string kServicesFolder = "SYSTEM\\CurrentControlSet\\Services\\";

// The words fit the sentence built by wrongType, as in "it is an integer, not text".
const char* kindName(ConfigHive::Type type) {
  switch (type) {
    case ConfigHive::Type::Text:
      return "text";
    case ConfigHive::Type::Integer:
      return "an integer";
    case ConfigHive::Type::Binary:
      return "binary";
  }
  return "of an unknown type";
}

// It never returns, so callers may use the optional right after their check.
[[noreturn]] void missing(const std::string& name) {
  throw std::runtime_error("Cannot read value \"" + name + "\": it does not exist");
}

[[noreturn]] void wrongType(const std::string& name, ConfigHive::Type stored, const char* wanted) {
  throw std::runtime_error("Invalid data type for value \"" + name + "\": it is " + kindName(stored) +
                           ", not " + wanted);
}

// Only the member that matches the kind is copied; the others keep their defaults.
ConfigHive::Value toHive(const TAPIRegistry::ValueInfo& info) {
  ConfigHive::Value value;
  value.name = info.name;
  switch (info.kind) {
    case TAPIRegistry::ValueKind::Text:
      value.type = ConfigHive::Type::Text;
      value.text = info.text;
      break;
    case TAPIRegistry::ValueKind::Integer:
      value.type = ConfigHive::Type::Integer;
      value.integer = info.integer;
      break;
    case TAPIRegistry::ValueKind::Binary:
      value.type = ConfigHive::Type::Binary;
      value.bytes = info.bytes;
      break;
  }
  return value;
}

TAPIRegistry::ValueInfo fromHive(const ConfigHive::Value& value) {
  TAPIRegistry::ValueInfo info;
  info.name = value.name;
  switch (value.type) {
    case ConfigHive::Type::Integer:
      info.kind = TAPIRegistry::ValueKind::Integer;
      info.integer = value.integer;
      break;
    case ConfigHive::Type::Binary:
      info.kind = TAPIRegistry::ValueKind::Binary;
      info.bytes = value.bytes;
      break;
    case ConfigHive::Type::Text:
    // A type outside the known ones is listed as text, so the value still shows up.
    default:
      info.kind = TAPIRegistry::ValueKind::Text;
      info.text = value.text;
      break;
  }
  return info;
}

// Makes "Port" and "PORT" the same key in the held maps, for folders as well as values.
struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

// The writes held by a TAPIRegistry::HeldWrites: per folder and name, the value written, or nullopt for a
// value deleted.
struct Held {
  std::shared_ptr<ConfigHive> hive;  // opened read-only
  // An inner nullopt hides a value the hive still has, while a name with no entry is left to the
  // hive. A folder with no values in it marks one that the run would have created.
  std::map<std::string, std::map<std::string, std::optional<ConfigHive::Value>, NoCase>, NoCase> folders;
};

// Non-null exactly while a HeldWrites lives; its constructor sets the pointer and its destructor
// frees it.
Held* held = nullptr;

// There are three answers: nullptr when nothing is held for the name and the hive decides, a
// pointer to nullopt when it was deleted, and a pointer to the value when it was written. The
// pointer leads into the map itself.
const std::optional<ConfigHive::Value>* heldValue(const std::string& folder, const std::string& name) {
  if (held == nullptr) return nullptr;
  const auto f = held->folders.find(folder);
  if (f == held->folders.end()) return nullptr;
  const auto v = f->second.find(name);
  return v == f->second.end() ? nullptr : &v->second;
}

}  // namespace

TAPIRegistry::HeldWrites::HeldWrites() {
  // Only one may live at a time. A throw here does not run the destructor, so the writes of the
  // first stay held.
  if (held != nullptr) throw std::logic_error("the hive's writes are held already");
  auto hive = [] {
    try {
      return ConfigHive::openReadOnly();
    } catch (const std::exception& e) {
      throw RegistryOpenError("Error opening " + ConfigHive::currentPath() + ": " + e.what(), e.what());
    }
  }();
  // Set last, so a failed open leaves writes going to the hive as before.
  held = new Held{std::move(hive), {}};
}

TAPIRegistry::HeldWrites::~HeldWrites() {
  // The held writes are dropped here, not applied to the hive.
  delete held;
  held = nullptr;
}

// Counts written and deleted names alike, each name once per folder: writing A twice and deleting
// B gives 2. A folder that was only created adds nothing.
size_t TAPIRegistry::HeldWrites::Count() const {
  size_t count = 0;
  for (const auto& [folder, values] : held->folders) count += values.size();
  return count;
}

std::optional<ConfigHive::Value> TAPIRegistry::get(const std::string& name) const {
  // A held deletion is returned as nullopt here, which stops the hive's old value from showing
  // through.
  if (const auto* value = heldValue(folder_, name)) return *value;
  return hive_->get(folder_, name);
}

void TAPIRegistry::put(const ConfigHive::Value& value) {
  if (held != nullptr) {
    // A second write under another spelling replaces the first; the map key keeps the old
    // spelling, while the value carries the new name.
    held->folders[folder_][value.name] = value;
    return;
  }
  hive_->put(folder_, value);
}

TAPIRegistry::ReadScope::ReadScope() {
  if (held != nullptr) return;  // the read-only hive of the held writes is read as it comes
  // A failure is dropped because the scope itself reads no value; Create asks for the shared hive
  // again and reports its own error.
  try {
    scope_ = std::make_unique<ConfigHive::ReadScope>(ConfigHive::shared());
  } catch (const std::exception&) {
    // no hive: nothing to share
  }
}

TAPIRegistry::ReadScope::~ReadScope() = default;

TAPIRegistry::RunScope::RunScope() {
  if (held != nullptr) return;  // the held writes' read-only hive is read as it comes, as a ReadScope does
  try {
    cache_ = std::make_unique<ConfigHive::RunCache>(ConfigHive::shared());
  } catch (const std::exception&) {
    // no hive: nothing to keep
  }
}

TAPIRegistry::RunScope::~RunScope() = default;

TAPIRegistry::TAPIRegistry(std::shared_ptr<ConfigHive> hive, std::string folder)
    : hive_(std::move(hive)), folder_(std::move(folder)) {}

TAPIRegistry::~TAPIRegistry() = default;

// Opens the folder carpeta below the services path. A missing folder is created when CanCreate is
// set and is an error otherwise. Standard exceptions leave here as RegistryOpenError, with a
// message that starts with the folder's path.
std::unique_ptr<TAPIRegistry> TAPIRegistry::Create(const std::string& carpeta, bool CanCreate) {
  const std::string folder = kServicesFolder + carpeta;
  const std::string message = "Error opening \\" + folder;
  try {
    if (held != nullptr) {
      // A folder that the run would create exists, for it, from then on.
      if (!held->hive->folderExists(folder)) {
        if (!CanCreate && held->folders.count(folder) == 0)
          throw RegistryOpenError(message, "the folder does not exist in " + held->hive->file());
        // Naming the entry is enough to create it empty; the read-only hive is not touched. Later
        // calls without CanCreate then find the folder.
        held->folders[folder];
      }
      return std::unique_ptr<TAPIRegistry>(new TAPIRegistry(held->hive, folder));
    }
    auto hive = ConfigHive::shared();
    if (CanCreate) {
      hive->createFolder(folder);
    } else if (!hive->folderExists(folder)) {
      throw RegistryOpenError(message, "the folder does not exist in " + hive->file());
    }
    return std::unique_ptr<TAPIRegistry>(new TAPIRegistry(std::move(hive), folder));
  } catch (const RegistryOpenError&) {
    // Passed on as it is, so the message does not get its prefix twice.
    throw;
  } catch (const HiveError& e) {
    // Caught ahead of the general handler so that missing() reaches the caller.
    throw RegistryOpenError(message + ": " + e.what(), e.what(), e.missing());
  } catch (const std::exception& e) {
    // The store's own reason ("database is locked", "file is not a database", ...) follows the message.
    throw RegistryOpenError(message + ": " + e.what(), e.what());
  }
}

// Opens a read-only hive of its own at each call and never creates the folder. Held writes do not
// count towards the folder's existence, though reads through the returned object do see them.
std::unique_ptr<TAPIRegistry> TAPIRegistry::OpenReadOnly(const std::string& carpeta) {
  const std::string folder = kServicesFolder + carpeta;
  const std::string message = "Error opening \\" + folder;
  bool exists = false;
  std::shared_ptr<ConfigHive> hive;
  try {
    hive = ConfigHive::openReadOnly();
    exists = hive->folderExists(folder);
  } catch (const std::exception& e) {
    throw RegistryOpenError(message + ": " + e.what(), e.what());
  }
  // Thrown outside the try block, which would otherwise wrap the message a second time.
  if (!exists) throw RegistryOpenError(message, "the folder does not exist in " + hive->file());
  return std::unique_ptr<TAPIRegistry>(new TAPIRegistry(std::move(hive), folder));
}

// ---- Class-level shortcuts: one key per call, freed also when the operation fails.

std::string TAPIRegistry::GetString(const std::string& carpeta, const std::string& name) {
  // The true means that even a read creates a folder that does not exist yet; the other shortcuts
  // do the same.
  return Create(carpeta, true)->ReadString(name);
}

void TAPIRegistry::SetString(const std::string& carpeta, const std::string& name, const std::string& value) {
  Create(carpeta, true)->WriteString(name, value);
}

int32_t TAPIRegistry::GetInteger(const std::string& carpeta, const std::string& name) {
  return Create(carpeta, true)->ReadInteger(name);
}

void TAPIRegistry::SetInteger(const std::string& carpeta, const std::string& name, int32_t value) {
  Create(carpeta, true)->WriteInteger(name, value);
}

// A missing or mistyped value gives false, but a folder that cannot be opened still throws.
bool TAPIRegistry::GetBool(const std::string& carpeta, const std::string& name) {
  return Create(carpeta, true)->ReadBool(name);
}

bool TAPIRegistry::GetBoolExcept(const std::string& carpeta, const std::string& name) {
  return Create(carpeta, true)->ReadBoolExcept(name);
}

void TAPIRegistry::SetBool(const std::string& carpeta, const std::string& name, bool value) {
  Create(carpeta, true)->WriteBool(name, value);
}

void TAPIRegistry::DelValue(const std::string& carpeta, const std::string& name) {
  Create(carpeta, true)->DeleteValue(name);
}

// Backslashes are doubled first and quotes escaped second; in the other order the backslash put
// before a quote would be doubled as well. The text a\"b becomes a\\"b and then a\\\"b. No other
// character is changed.
std::string TAPIRegistry::AddJSONEscapeCodes(const std::string& Name) {
  std::string doubled;
  for (const char c : Name) {
    doubled += c;
    if (c == '\\') doubled += '\\';
  }
  std::string out;
  for (const char c : doubled) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

// ---- Instance reads and writes

std::string TAPIRegistry::ReadString(const std::string& name) const {
  const auto value = get(name);
  // A missing value and a stored empty text look the same to the caller; ValueExists tells them
  // apart.
  if (!value) return "";
  if (value->type != ConfigHive::Type::Text) wrongType(name, value->type, "text");
  return value->text;
}

int32_t TAPIRegistry::ReadInteger(const std::string& name) const {
  const auto value = get(name);
  // Absent and mistyped values share one message here, unlike in ReadBoolExcept.
  if (!value || value->type != ConfigHive::Type::Integer)
    throw std::runtime_error("\"" + name + "\" integer don't exists.");
  return value->integer;
}

// A missing or mistyped value is the common case of an option never set: answered without an exception.
bool TAPIRegistry::ReadBool(const std::string& name) const {
  // The try block covers a hive that fails during the read, which also answers false.
  try {
    const auto value = get(name);
    return value && value->type == ConfigHive::Type::Integer && value->integer != 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool TAPIRegistry::ReadBoolExcept(const std::string& name) const {
  const auto value = get(name);
  if (!value) missing(name);
  if (value->type != ConfigHive::Type::Integer) wrongType(name, value->type, "an integer");
  return value->integer != 0;
}

// A stored value of no bytes comes back as an empty list, while a missing one throws.
std::vector<uint8_t> TAPIRegistry::ReadBinary(const std::string& name) const {
  const auto value = get(name);
  if (!value) missing(name);
  if (value->type != ConfigHive::Type::Binary) wrongType(name, value->type, "binary");
  return value->bytes;
}

bool TAPIRegistry::ValueExists(const std::string& name) const {
  // True whatever the type, and false for a value whose deletion is held.
  return get(name).has_value();
}

void TAPIRegistry::WriteString(const std::string& name, const std::string& value) {
  ConfigHive::Value v;
  v.name = name;
  v.type = ConfigHive::Type::Text;
  v.text = value;
  put(v);
}

void TAPIRegistry::WriteInteger(const std::string& name, int32_t value) {
  ConfigHive::Value v;
  v.name = name;
  v.type = ConfigHive::Type::Integer;
  v.integer = value;
  put(v);
}

// There is no boolean type in the hive: the flag is an integer, and ReadString on it throws.
void TAPIRegistry::WriteBool(const std::string& name, bool value) {
  WriteInteger(name, value ? 1 : 0);
}

void TAPIRegistry::WriteBinary(const std::string& name, const std::vector<uint8_t>& bytes) {
  ConfigHive::Value v;
  v.name = name;
  v.type = ConfigHive::Type::Binary;
  v.bytes = bytes;
  put(v);
}

// Without held writes the rows go to the hive in one putAll call; otherwise put keeps them one by
// one.
void TAPIRegistry::WriteValues(const std::vector<ValueInfo>& values) {
  std::vector<ConfigHive::Value> rows;
  rows.reserve(values.size());
  for (const auto& info : values) rows.push_back(toHive(info));
  if (held != nullptr) {
    for (auto& row : rows) put(row);
    return;
  }
  hive_->putAll(folder_, rows);
}

void TAPIRegistry::DeleteValue(const std::string& name) {
  if (held != nullptr) {
    // The deletion is recorded, not merely erased from the map, since the hive's own value would
    // then be read again.
    held->folders[folder_][name] = std::nullopt;
    return;
  }
  hive_->remove(folder_, name);
}

// Merges the hive's rows with the held ones. With A=1 and B=2 in the hive, and B=5, D=7 and a
// deletion of C held, the result is A=1, B=5, D=7.
std::vector<TAPIRegistry::ValueInfo> TAPIRegistry::ListValues() const {
  std::vector<ValueInfo> out;
  // The count check comes first because operator[] alone would add the folder to the held writes
  // during a mere listing.
  const auto* held_values =
      held != nullptr && held->folders.count(folder_) != 0 ? &held->folders[folder_] : nullptr;
  for (const auto& value : hive_->list(folder_)) {
    if (held_values == nullptr || held_values->count(value.name) == 0) out.push_back(fromHive(value));
  }
  if (held_values != nullptr) {
    for (const auto& [name, value] : *held_values) {
      if (value) out.push_back(fromHive(*value));
    }
    // Held values were appended behind the hive's rows, so the list is put back in name order;
    // without held writes the hive's own order stands.
    std::sort(out.begin(), out.end(), [](const ValueInfo& a, const ValueInfo& b) {
      return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
  }
  return out;
}
