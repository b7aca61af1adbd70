/*
 * Carries out the `config` commands on the configuration folder and supplies the help text and the
 * shared error endings. config() picks a handler by the first word; the handler checks its
 * arguments, opens the store for reading or writing, and returns the process's exit status.
 * Results go to `out` and problems to `err`. Input from the user is checked before the store is
 * opened for writing, so a refused value or import file changes nothing. Mistakes in the command
 * or a value end in usageError, trouble with the store in failure().
 */
#include "service/admin/admin_cli.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>

#include "platform/text_codec.h"
#include "service/admin/config_transfer.h"
#include "service/admin/config_values.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace admincli {

namespace {

constexpr const char* kProgram = "BS2_Quendra";

std::string configFolder() {
  // An identity that is already set up is kept; otherwise the service's own is initialised at
  // first need.
  if (!appIdentityReady()) InitServiceAppIdentity();
  return appIdentity().config_folder;
}

// Used by set, delete and import, the commands that change the folder.
std::unique_ptr<TAPIRegistry> openConfig() {
  return TAPIRegistry::Create(configFolder(), true);
}

// For the commands that only read: no hive, hive folder or configuration folder is created, and a hive that
// is readable but not writable will do.
std::unique_ptr<TAPIRegistry> openConfigToRead() {
  return TAPIRegistry::OpenReadOnly(configFolder());
}

// A failure of the store or of the security string: one line on err, kExitFailure.
int failure(const std::exception& e, std::ostream& err) {
  const std::string text = e.what();
  err << kProgram << ": " << textcodec::visibleControls(text);
  if (const auto* open = dynamic_cast<const RegistryOpenError*>(&e)) {
    // The cause is added only when the message does not already contain it, so it is not printed
    // twice.
    if (text.find(open->cause()) == std::string::npos) err << " (" << open->cause() << ")";
  }
  err << "\n";
  return kExitFailure;
}

// A NAME argument longer than the configuration folder allows: a usage error.
std::optional<int> refuseLongName(const std::string& name, std::ostream& err) {
  // An empty result means the name may be used; otherwise the message is already written and the
  // caller returns the status it gets.
  if (name.size() <= kMaxValueNameLength) return std::nullopt;
  return usageError("the value name has " + std::to_string(name.size()) + " characters; at most " +
                        std::to_string(kMaxValueNameLength) + " are allowed",
                    err);
}

// Two digits a byte with leading zeros kept, so the bytes 10 and 255 give "0aff".
std::string hex(const std::vector<uint8_t>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The value as the store holds it: nothing is unscrambled here, and a boolean appears as its
// integer.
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
  // The index may not know the name, in which case the stored kind alone decides. It also cannot
  // override the kind: a name it lists as Boolean but which is stored as text is shown as "text".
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
  // The listing separates its columns with tabs and its entries with line breaks, so either one
  // inside a value would look like another column or entry.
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
  bool force = false;  // a name the index does not know is stored all the same
};

// Splits NAME VALUE, "--type T" / "--type=T" and "--force" (anywhere); "--" ends the options.
std::optional<SetArgs> splitSetArgs(const Args& args, std::ostream& err, int& status) {
  // On success `status` is left untouched; on a usage error it is set and the result is empty. If
  // an option is repeated, the last --type wins.
  SetArgs out;
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // After "--" the rest is taken literally, which is how a value that itself begins with two
    // dashes is given: config set NAME -- --text. A value such as -5 needs no such help, because
    // only words with two dashes are taken as options.
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--type") {
      if (i + 1 >= args.size()) {
        status = usageError("--type needs one of text, integer, boolean, secret", err);
        return std::nullopt;
      }
      // The next word is consumed as the type whatever it looks like, so "--type --force" asks for
      // a type named "--force" and does not force anything.
      out.type = args[++i];
    } else if (options && a.rfind("--type=", 0) == 0) {
      out.type = a.substr(7);
    } else if (options && a == "--force") {
      out.force = true;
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

// The defaults, file modes and exit statuses are written out in this text and not taken from
// constants, so a change to one of them elsewhere has to be repeated here.
void usage(std::ostream& out) {
  out << "Usage:\n"
         "  BS2_Quendra                          run the service (foreground, until SIGTERM or SIGINT)\n"
         "  BS2_Quendra --install | --uninstall  install (user, folders, unit) / remove the systemd unit\n"
         "  BS2_Quendra --run-once JOB           one run of JOB (refresh-punch | refresh-users) now\n"
         "  BS2_Quendra status [--json]          state of the service, the jobs, the queue, today's errors\n"
         "  BS2_Quendra status --check [-w PERIODS] [-c PERIODS]\n"
         "                                       one line for monitoring; a job not run for more than -w\n"
         "                                       of its periods (default 2) is WARNING, -c (6) CRITICAL\n"
         "                                       --quiet-hours H: also WARNING when a device with events in\n"
         "                                       the last 14 days has had none for more than H hours\n"
         "  BS2_Quendra preview JOB [--json]     what one run of JOB would do, sending and writing nothing\n"
         "  BS2_Quendra queue list               the queued punches, in the order they are posted\n"
         "  BS2_Quendra queue drop ID            remove one queued punch (logged); it is not posted\n"
         "  BS2_Quendra queue retry ID           put a set-aside punch back into the draining (logged)\n"
         "  BS2_Quendra queue forget ID          remove an \"outcome unknown\" record once Skello is "
         "checked\n"
         "  BS2_Quendra config list              every value of the configuration folder with its type\n"
         "  BS2_Quendra config get NAME\n"
         "  BS2_Quendra config set NAME [VALUE] [--type text|integer|boolean|secret|scrambled] [--force]\n"
         "                                       without VALUE: read from standard input (no echo);\n"
         "                                       --force: a name the programs do not know (else refused)\n"
         "  BS2_Quendra config delete NAME\n"
         "  BS2_Quendra config import FILE [--force]\n"
         "                                       NAME=VALUE lines (optional integer:, boolean:, secret:,\n"
         "                                       scrambled:, text: prefix); every bad line is reported and\n"
         "                                       then nothing is written\n"
         "  BS2_Quendra config export [FILE]     every value as an import file (secrets scrambled)\n"
         "  BS2_Quendra --version | --help\n"
         "\n"
         "Variables (each one not set is read from /etc/bs2_quendra/environment, or "
         "$BS2_QUENDRA_ENVIRONMENT):\n"
         "  BS2_QUENDRA_REGISTRY       the configuration hive (default "
         "/var/lib/bs2_quendra/config/registry.db)\n"
         "  BS2_QUENDRA_HOME           the service folder: DDBB.db and logs/ (default: the program's "
         "folder)\n"
         "  BS2_QUENDRA_SECURITY_FILE  the security string (default /etc/bs2_quendra/security-string)\n"
         "  BS2_QUENDRA_PAUSE_FACTOR   multiplies the pauses of the punch posting (0: none)\n"
         "\n"
         "Files: the hive (0660), DDBB.db, DDBB.lock, logs/log_YYYYMMDD.log and error_YYYYMMDD.log (0660),\n"
         "  all of group bs2_quendra in folders of mode 2770; only root and the group's members may run\n"
         "  these commands, and they may run every one of them, jobs included.\n"
         "\n"
         "Exit status: 0 success; 1 failure (also --run-once when the job could not run or wrote an ERROR\n"
         "  line); 2 usage error or a value that does not fit its name; the service 78 without a hive.\n"
         "  status --check: 0 OK, 1 WARNING (errors today, a punch queued over an hour ago, a job late),\n"
         "  2 CRITICAL (service not running, hive missing or unreadable, a job long late), 3 UNKNOWN (no\n"
         "  systemd, no right to read the files, a mistake in the command).\n";
}

// Returns the status as well as writing the line, so that a handler can report and leave in one
// statement.
int usageError(const std::string& problem, std::ostream& err) {
  err << kProgram << ": " << problem << " (" << kProgram << " --help shows the usage)\n";
  return kExitUsage;
}

// Ends with the failure status and not the usage one, since the command itself was typed
// correctly.
int notAvailableYet(const std::string& what, std::ostream& err) {
  err << kProgram << ": " << what << " is not available yet in this build\n";
  return kExitFailure;
}

int configList(const Args& args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) return usageError("config list takes no arguments", err);
  try {
    const auto key = openConfigToRead();
    for (const auto& v : key->ListValues()) {
      // Happens when the output is a closed pipe, for example; the listing stops early but still
      // counts as success.
      if (!out) break;  // the reader went away
      const std::string type = shownType(v);
      // The type decides whether the value may be shown: a text the index marks as scrambled is
      // replaced by a fixed word, and anything else is put on one line.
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
  if (const auto refused = refuseLongName(args[0], err)) return *refused;
  try {
    const auto key = openConfigToRead();
    // Goes through the whole list because the entry brings its stored kind along, which storedText
    // needs and the user did not give. Names are compared ignoring case.
    for (const auto& v : key->ListValues()) {
      if (strcasecmp(v.name.c_str(), args[0].c_str()) != 0) continue;
      // Unlike the listing, this prints the value without masking or escaping, so a text with line
      // breaks comes out on several lines.
      out << storedText(v) << '\n';
      return kExitOk;
    }
    // The name comes from the command line and may be long or hold control characters, so it is
    // shortened to 100 bytes and made visible before it is quoted.
    err << kProgram << ": no value " << textcodec::excerpt(args[0], 100) << " in " << key->folderPath()
        << "\n";
    return kExitFailure;
  } catch (const std::exception& e) {
    return failure(e, err);
  }
}

int configSet(const Args& args, std::ostream& out, std::ostream& err) {
  // Whether standard input is a terminal is found out here and passed on, so the function below
  // works with any stream.
  return configSet(args, std::cin, ::isatty(STDIN_FILENO) == 1, out, err);
}

int configSet(const Args& args, std::istream& in, bool terminal, std::ostream& /*out*/, std::ostream& err) {
  int status = kExitOk;
  auto split = splitSetArgs(args, err, status);
  if (!split) return status;
  if (split->positional.empty() || split->positional.size() > 2)
    return usageError("config set takes NAME [VALUE] [--type TYPE] [--force]", err);
  // Stays empty without --type, which tells storedAsSecret and prepareValue that the user named no
  // type.
  std::optional<InputType> type;
  if (split->type) {
    type = parseInputType(*split->type);
    if (!type)
      return usageError("unknown type \"" + *split->type + "\" (text, integer, boolean, secret)", err);
  }
  // A copy and not a reference: the push_back below may move the strings of `positional`, and the
  // name is still needed after it.
  const std::string name = split->positional[0];
  // With NAME alone the value is read from the input and added as the second word, after which
  // both forms take the same path. The refusal of an empty secret applies to this form; an empty
  // VALUE given on the command line goes straight to prepareValue.
  if (split->positional.size() == 1) {  // a secret is not given on the command line
    try {
      // An unknown name is refused before the user has typed a value for nothing.
      if (!split->force) checkKnownName(name);  // before asking for the value
    } catch (const InputError& e) {
      return usageError(e.what(), err);
    }
    split->positional.push_back(readValueFromInput(in, terminal, name, err));
    // An empty line (Enter alone, or nothing piped in) is no password: a secret is removed with delete.
    if (split->positional[1].empty() && storedAsSecret(name, type)) {
      return usageError(name + " is a secret: an empty value read from standard input is not stored (" +
                            "config delete " + name + " removes it)",
                        err);
    }
  }
  TAPIRegistry::ValueInfo value;
  try {
    // Names given together with a VALUE have not been checked yet, so `force` is passed here too.
    // An InputError is the user's mistake and exits with the usage status; other exceptions are
    // failures of the program's surroundings.
    value = prepareValue(name, split->positional[1], type, split->force);
  } catch (const InputError& e) {
    return usageError(e.what(), err);
  } catch (const std::exception& e) {
    return failure(e, err);
  }
  try {
    // The store is opened for writing only now, when the value has passed its checks.
    openConfig()->WriteValues({value});
    return kExitOk;
  } catch (const std::exception& e) {
    return failure(e, err);
  }
}

int configDelete(const Args& args, std::ostream& /*out*/, std::ostream& err) {
  if (args.size() != 1) return usageError("config delete takes one NAME", err);
  if (const auto refused = refuseLongName(args[0], err)) return *refused;
  try {
    const auto key = openConfig();
    // Asked first so that a mistyped name is reported as a failure and does not pass for a
    // successful delete.
    if (!key->ValueExists(args[0])) {
      err << kProgram << ": no value " << textcodec::excerpt(args[0], 100) << " in " << key->folderPath()
          << "; nothing was deleted\n";
      return kExitFailure;
    }
    key->DeleteValue(args[0]);
    return kExitOk;
  } catch (const std::exception& e) {
    return failure(e, err);
  }
}

// Every line is checked (and secrets scrambled) before anything is written; then all values are
// written in one transaction, so a bad file leaves the folder as it was.
int configImport(const Args& args, std::ostream& out, std::ostream& err) {
  Args words = args;
  bool force = false;
  // --force may stand before or after FILE. Only one is taken out: a second would remain as an
  // extra word and end in the usage error.
  if (const auto at = std::find(words.begin(), words.end(), "--force"); at != words.end()) {
    force = true;
    words.erase(at);
  }
  if (words.size() != 1) return usageError("config import takes one FILE [--force]", err);
  const std::string& file = words[0];
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    err << kProgram << ": cannot read " << file << ": " << std::strerror(errno) << "\n";
    return kExitFailure;
  }
  std::vector<TAPIRegistry::ValueInfo> values;
  std::string line;
  int number = 0;
  int bad_lines = 0;
  try {
    while (std::getline(in, line)) {
      // Lines without a value are counted too, so the numbers in the messages match those of an
      // editor.
      ++number;
      try {
        // The raw bytes are checked before the line is parsed. parseImportLine may return nothing,
        // and such a line adds no value and is no error.
        checkImportLineBytes(line);
        const auto parsed = parseImportLine(line);
        if (parsed) values.push_back(prepareValue(parsed->name, parsed->value, parsed->type, force));
      } catch (const InputError& e) {
        err << kProgram << ": " << textcodec::visibleControls(file) << ":" << number << ": "
            << textcodec::visibleControls(e.what()) << "\n";
        // Reading goes on after a bad line so that one run reports them all. Only InputError is
        // treated this way; another exception, such as a failure while a secret is prepared, ends
        // the import at once.
        ++bad_lines;
      }
    }
    if (bad_lines > 0) {
      err << kProgram << ": " << textcodec::visibleControls(file) << ": " << bad_lines << " bad line"
          << (bad_lines == 1 ? "" : "s") << "; nothing was imported\n";
      return kExitUsage;
    }
    // getline stops in the same way at the end of the file and at a read error. Without this test,
    // the part read before an error would be stored as if it were the whole file.
    if (in.bad()) {
      err << kProgram << ": cannot read " << file << " after line " << number << "; nothing was imported\n";
      return kExitFailure;
    }
    openConfig()->WriteValues(values);
  } catch (const std::exception& e) {
    return failure(e, err);
  }
  // The number counts accepted lines, so a name given twice counts twice, and a file without
  // values reports 0.
  out << "Imported " << values.size() << " values from " << file << "\n";
  return kExitOk;
}

int config(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty())
    return usageError("config needs a subcommand: list, get, set, delete, import or export", err);
  const std::string& sub = args[0];
  // The subcommand is dropped, so each handler finds its own first argument at index 0.
  const Args rest(args.begin() + 1, args.end());
  if (sub == "list") return configList(rest, out, err);
  if (sub == "get") return configGet(rest, out, err);
  if (sub == "set") return configSet(rest, out, err);
  if (sub == "delete") return configDelete(rest, out, err);
  if (sub == "import") return configImport(rest, out, err);
  if (sub == "export") return configExport(rest, out, err);
  return usageError("unknown config subcommand \"" + sub + "\"", err);
}

}  // namespace admincli
