/*
 * Collects the whole export in memory from one listing of the configuration folder, then sends it
 * to the output stream or a file, so a folder that cannot be read leaves an existing file
 * untouched. A value that no line can hold is reported and counted instead of stopping the export,
 * and that count decides the exit status. The other half reads a single value from a stream, with
 * the echo held off by a scope object while the line is typed.
 */
#include "service/admin/config_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>
#include <iterator>
#include <ostream>

#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace admincli {
namespace {

// The import line of a value, or "" with the reason in `why` when an import file cannot carry it.
std::string exportLine(const TAPIRegistry::ValueInfo& v, std::string& why) {
  if (v.kind == TAPIRegistry::ValueKind::Integer) return v.name + "=integer:" + std::to_string(v.integer);
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (v.text.find_first_of("\r\n") != std::string::npos) {
    why = "a text with a line break";
    return "";
  }
  // parseImportLine trims both ends of a value, so these blanks would be lost on the way back;
  // blanks inside a text survive.
  if (!v.text.empty() && (blank(v.text.front()) || blank(v.text.back()))) {
    why = "a text with blanks at its ends";
    return "";
  }
  const bool scrambled = settings::isScrambled(v.name);
  // The prefix also protects a text that looks typed itself: "integer:5" is written as
  // "text:integer:5", and the import takes just the first prefix off.
  return v.name + (scrambled ? "=scrambled:" : "=text:") + v.text;
}

// Hides what is typed while it lives.
class NoEcho {
 public:
  NoEcho() : active_(::tcgetattr(STDIN_FILENO, &saved_) == 0) {
    if (!active_) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  ~NoEcho() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  // Must stay declared before active_, whose initialiser fills it: in the other order saved_{}
  // would wipe the settings just read.
  termios saved_{};
  bool active_;
};

}  // namespace

int configExport(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() > 1) return usageError("config export takes at most one FILE", err);
  if (!appIdentityReady()) InitServiceAppIdentity();
  std::vector<TAPIRegistry::ValueInfo> values;
  try {
    values = TAPIRegistry::Create(appIdentity().config_folder, false)->ListValues();
  } catch (const std::exception& e) {
    err << "BS2_Quendra: " << e.what() << "\n";
    return kExitFailure;
  }
  std::string text = "# BS2_Quendra config export: read it back with BS2_Quendra config import FILE\n";
  int left_out = 0;
  for (const auto& v : values) {
    if (v.kind == TAPIRegistry::ValueKind::Binary) {  // the scheduler's next runs, written again at start
      text += "# " + v.name + ": a binary value, left out\n";
      continue;
    }
    std::string why;
    const std::string line = exportLine(v, why);
    // An accepted line holds at least "=", so an empty one can only mean a refusal.
    if (line.empty()) {
      err << "BS2_Quendra: " << v.name << " is left out: " << why << "\n";
      ++left_out;
      continue;
    }
    text += line + "\n";
  }
  if (args.empty()) {
    out << text;
  } else {
    // The scrambled secrets are in it: readable by its owner only, whatever the umask.
    const int fd = ::open(args[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = fd >= 0 && ::fchmod(fd, 0600) == 0;
    // write may take fewer bytes than asked; after an interrupted call `done` is unchanged and the
    // same piece is tried again.
    for (size_t done = 0; written && done < text.size();) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      written = n > 0 || (n < 0 && errno == EINTR);
      if (n > 0) done += static_cast<size_t>(n);
    }
    const int error = errno;
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written) {
      err << "BS2_Quendra: cannot write " << args[0] << ": " << std::strerror(error) << "\n";
      return kExitFailure;
    }
    out << "Exported the values to " << args[0] << "\n";
  }
  return left_out == 0 ? kExitOk : kExitFailure;
}

std::string readValueFromInput(std::istream& in, bool terminal, const std::string& name, std::ostream& err) {
  if (terminal) {
    err << "Value of " << name << ": " << std::flush;
    std::string line;
    {
      const NoEcho quiet;
      std::getline(in, line);
    }
    // The typed Enter was not echoed, so the line break is printed here.
    err << "\n";
    return line;
  }
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The order matters: "abc\r\n" loses both characters, while "abc\n\n" keeps its first line
  // break.
  if (!all.empty() && all.back() == '\n') all.pop_back();
  if (!all.empty() && all.back() == '\r') all.pop_back();
  return all;
}

}  // namespace admincli
