#include "service/admin/queue_cmd.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "platform/clock.h"
#include "service/admin/status_activity.h"
#include "service/core/app_service.h"
#include "service/core/run_lock.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/app_identity.h"

namespace admincli {

namespace {

std::string storeFile() {
  if (!appIdentityReady()) InitServiceAppIdentity();
  return TAppService::GetPathServei() + "DDBB.db";
}

std::optional<int64_t> idOf(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
    return std::nullopt;
  return std::stoll(text);
}

std::string whoText() {
  const char* user = std::getenv("SUDO_USER");
  if (user == nullptr || *user == '\0') user = std::getenv("USER");
  return "uid " + std::to_string(::getuid()) +
         (user != nullptr && *user != '\0' ? " (" + std::string(user) + ")" : "");
}

}  // namespace

int queueList(const Args& args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) return usageError("queue list takes no arguments", err);
  const std::string file = storeFile();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    out << "No punch store yet at " << file << ": nothing queued\n";
    return kExitOk;
  }
  try {
    const PunchStoreView store(file);
    const auto rows = store.QueueRows();
    const isotime::TimePoint now = qclock::now();
    out << rows.size() << " punch(es) queued in " << file << " (in the order they are posted)\n";
    for (const PunchStoreView::Row& row : rows) {
      if (!out) break;  // the reader went away
      out << "  " << row.id << "  user \"" << row.punch.user_id << "\" " << row.punch.user_name << "  "
          << row.punch.datetime << "  device \"" << row.punch.device_id << "\" key " << row.punch.tnakey
          << "  age " << statusreport::ageText(row.punch.datetime, now);
      if (row.attempts)
        out << "  " << row.attempts->attempts << " attempt(s), last error: " << row.attempts->last_error;
      out << "\n";
    }
    return kExitOk;
  } catch (const std::exception& e) {
    err << "BS2_Quendra: queue list: cannot read " << file << ": " << e.what() << "\n";
    return kExitFailure;
  }
}

int queueDrop(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) return usageError("queue drop takes one ID (as queue list shows it)", err);
  const std::optional<int64_t> id = idOf(args[0]);
  if (!id) return usageError("\"" + args[0] + "\" is not a punch id (queue list shows them)", err);
  const std::string file = storeFile();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    err << "BS2_Quendra: queue drop: there is no punch store at " << file << "\n";
    return kExitFailure;
  }
  try {
    // Not while a run drains the queue: the punch may be on its way to Skello.
    const FileLock lock = runlock::acquireJobLock();
    std::optional<QueuedPunch> dropped;
    TdmDDBB store;
    store.connectar(file);
    for (const auto& [row_id, punch] : store.QueueWithIds()) {
      if (row_id == *id) dropped = punch;
    }
    if (!dropped || !store.DropQueued(*id)) {
      err << "BS2_Quendra: queue drop: no queued punch has the id " << *id << " (queue list shows them)\n";
      return kExitFailure;
    }
    store.ForgetAttempts(*dropped);
    store.desconnectar();
    const std::string line = "QUEUE DROP by the administrator (" + whoText() + "): punch #" +
                             std::to_string(*id) + " of user \"" + dropped->user_id + "\" at " +
                             dropped->datetime + " (device \"" + dropped->device_id + "\", key " +
                             dropped->tnakey + ") removed from the queue, not posted";
    std::filesystem::create_directories(TAppService::GetPathServeiLog());
    TAppService::GuardarLog(line);
    out << "Punch " << *id << " of user \"" << dropped->user_id << "\" at " << dropped->datetime
        << " removed from the queue; it will not be posted\n";
    return kExitOk;
  } catch (const runlock::Taken& e) {
    err << "BS2_Quendra: queue drop: nothing done: " << e.what() << "; try again when it has finished\n";
    return kExitFailure;
  } catch (const std::exception& e) {
    err << "BS2_Quendra: queue drop: " << e.what() << "\n";
    return kExitFailure;
  }
}

int queue(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usageError("queue needs a subcommand: list or drop", err);
  const Args rest(args.begin() + 1, args.end());
  if (args[0] == "list") return queueList(rest, out, err);
  if (args[0] == "drop") return queueDrop(rest, out, err);
  return usageError("unknown queue subcommand \"" + args[0] + "\"", err);
}

}  // namespace admincli
