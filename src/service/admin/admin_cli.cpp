#include "service/admin/admin_cli.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "service/admin/config_values.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace admincli {

namespace {

constexpr const char* kProgram = "BS2_Quendra";

std::string configFolder() {
  if (!appIdentityReady()) InitServiceAppIdentity();
  return appIdentity().config_folder;
}

std::unique_ptr<TAPIRegistry> openConfig() {
  return TAPIRegistry::Create(configFolder(), true);
}

// A failure of the store or of the security string: one line on err, kExitFailure.
int failure(const std::exception& e, std::ostream& err) {
  err << kProgram << ": " << e.what();
  if (const auto* open = dynamic_cast<const RegistryOpenError*>(&e)) err << " (" << open->cause() << ")";
  err << "\n";
  return kExitFailure;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string storedText(const TAPIRegistry::ValueInfo& v) {
  switch (v.kind) {
    case TAPIRegistry::ValueKind::Integer:
      return std::to_string(v.integer);
    case TAPIRegistry::ValueKind::Binary:
      return hex(v.bytes);
    case TAPIRegistry::ValueKind::Text:
      break;
  }
  return v.text;
}

// The type a listing shows: the stored type, refined by the index where the two agree.
std::string shownType(const TAPIRegistry::ValueInfo& v) {
  const settings::SettingInfo* info = settings::find(v.name);
  switch (v.kind) {
    case TAPIRegistry::ValueKind::Integer:
      return info != nullptr && info->type == settings::ValueType::Boolean ? "boolean" : "integer";
    case TAPIRegistry::ValueKind::Binary:
      return "binary";
    case TAPIRegistry::ValueKind::Text:
      break;
  }
  return info != nullptr && info->scrambled ? "secret" : "text";
}

// One value per line in a listing: line breaks and tabs of a text are shown escaped.
std::string oneLine(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out;
}

struct SetArgs {
  std::vector<std::string> positional;
  std::optional<std::string> type;
};

// Splits NAME VALUE and "--type T" / "--type=T" (anywhere); "--" ends the options.
std::optional<SetArgs> splitSetArgs(const Args& args, std::ostream& err, int& status) {
  SetArgs out;
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--type") {
      if (i + 1 >= args.size()) {
        status = usageError("--type needs one of text, integer, boolean, secret", err);
        return std::nullopt;
      }
      out.type = args[++i];
    } else if (options && a.rfind("--type=", 0) == 0) {
      out.type = a.substr(7);
    } else if (options && a.size() > 2 && a.rfind("--", 0) == 0) {
      status = usageError("unknown option " + a, err);
      return std::nullopt;
    } else {
      out.positional.push_back(a);
    }
  }
  return out;
}

}  // namespace

void usage(std::ostream& out) {
  out << "Usage:\n"
         "  BS2_Quendra                          run the service (foreground)\n"
         "  BS2_Quendra --install | --uninstall  install / remove the systemd unit\n"
         "  BS2_Quendra --run-once JOB           one tick of JOB (refresh-punch | refresh-users) now\n"
         "  BS2_Quendra status [--json]          state of the service\n"
         "  BS2_Quendra queue list               the queued punches, in the order they are posted\n"
         "  BS2_Quendra queue drop ID            remove one queued punch (logged); it is not posted\n"
         "  BS2_Quendra config list              every value of the configuration folder with its type\n"
         "  BS2_Quendra config get NAME\n"
         "  BS2_Quendra config set NAME VALUE [--type text|integer|boolean|secret]\n"
         "  BS2_Quendra config delete NAME\n"
         "  BS2_Quendra config import FILE       NAME=VALUE lines (optional integer:, boolean:, secret: "
         "prefix)\n";
}

int usageError(const std::string& problem, std::ostream& err) {
  err << kProgram << ": " << problem << " (" << kProgram << " --help shows the usage)\n";
  return kExitUsage;
}

int notAvailableYet(const std::string& what, std::ostream& err) {
  err << kProgram << ": " << what << " is not available yet in this build\n";
  return kExitFailure;
}

int configList(const Args& args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) return usageError("config list takes no arguments", err);
  try {
    const auto key = openConfig();
    for (const auto& v : key->ListValues()) {
      const std::string type = shownType(v);
      const std::string value = type == "secret" ? "<scrambled>" : oneLine(storedText(v));
      out << v.name << '\t' << type << '\t' << value << '\n';
    }
    return kExitOk;
  } catch (const std::exception& e) {
    return failure(e, err);
  }
}

int configGet(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) return usageError("config get takes one NAME", err);
  try {
    const auto key = openConfig();
    for (const auto& v : key->ListValues()) {
      if (strcasecmp(v.name.c_str(), args[0].c_str()) != 0) continue;
      out << storedText(v) << '\n';
      return kExitOk;
    }
    err << kProgram << ": no value " << args[0] << " in " << key->folderPath() << "\n";
    return kExitFailure;
  } catch (const std::exception& e) {
    return failure(e, err);
  }
}

int configSet(const Args& args, std::ostream& /*out*/, std::ostream& err) {
  int status = kExitOk;
  const auto split = splitSetArgs(args, err, status);
  if (!split) return status;
  if (split->positional.size() != 2) return usageError("config set takes NAME VALUE [--type TYPE]", err);
  std::optional<InputType> type;
  if (split->type) {
    type = parseInputType(*split->type);
    if (!type)
      return usageError("unknown type \"" + *split->type + "\" (text, integer, boolean, secret)", err);
  }
  TAPIRegistry::ValueInfo value;
  try {
    value = prepareValue(split->positional[0], split->positional[1], type);
  } catch (const InputError& e) {
    return usageError(e.what(), err);
  } catch (const std::exception& e) {
    return failure(e, err);
  }
  try {
    openConfig()->WriteValues({value});
    return kExitOk;
  } catch (const std::exception& e) {
    return failure(e, err);
  }
}

int configDelete(const Args& args, std::ostream& /*out*/, std::ostream& err) {
  if (args.size() != 1) return usageError("config delete takes one NAME", err);
  try {
    openConfig()->DeleteValue(args[0]);
    return kExitOk;
  } catch (const std::exception& e) {
    return failure(e, err);
  }
}

// Every line is checked (and secrets scrambled) before anything is written; then all values are
// written in one transaction, so a bad file leaves the folder as it was.
int configImport(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) return usageError("config import takes one FILE", err);
  const std::string& file = args[0];
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    err << kProgram << ": cannot read " << file << ": " << std::strerror(errno) << "\n";
    return kExitFailure;
  }
  std::vector<TAPIRegistry::ValueInfo> values;
  std::string line;
  int number = 0;
  try {
    while (std::getline(in, line)) {
      ++number;
      try {
        const auto parsed = parseImportLine(line);
        if (parsed) values.push_back(prepareValue(parsed->name, parsed->value, parsed->type));
      } catch (const InputError& e) {
        err << kProgram << ": " << file << ":" << number << ": " << e.what() << "; nothing was imported\n";
        return kExitFailure;
      }
    }
    if (in.bad()) {
      err << kProgram << ": cannot read " << file << " after line " << number << "; nothing was imported\n";
      return kExitFailure;
    }
    openConfig()->WriteValues(values);
  } catch (const std::exception& e) {
    return failure(e, err);
  }
  out << "Imported " << values.size() << " values from " << file << "\n";
  return kExitOk;
}

int config(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usageError("config needs a subcommand: list, get, set, delete or import", err);
  const std::string& sub = args[0];
  const Args rest(args.begin() + 1, args.end());
  if (sub == "list") return configList(rest, out, err);
  if (sub == "get") return configGet(rest, out, err);
  if (sub == "set") return configSet(rest, out, err);
  if (sub == "delete") return configDelete(rest, out, err);
  if (sub == "import") return configImport(rest, out, err);
  return usageError("unknown config subcommand \"" + sub + "\"", err);
}

}  // namespace admincli
