/*
 * Shows the stored punch queue and lets an administrator change one entry of it by id. The first
 * word picks the subcommand and the rest become its arguments. Listing reads through
 * PunchStoreView and takes no job lock; drop, retry and forget hand a callback to changeStore,
 * which holds the lock while the callback works on the opened store. Each successful change keeps
 * one order: alter the store, disconnect, write the service log, then tell the administrator.
 */
#include "service/admin/queue_cmd.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/clock.h"
#include "platform/text_codec.h"
#include "service/admin/status_activity.h"
#include "service/core/app_service.h"
#include "service/core/run_lock.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/app_identity.h"

namespace admincli {

namespace {

// Sets the application identity up if nothing has done so yet. The file name is appended without a
// separator, so the folder path has to end in one.
std::string storeFile() {
  if (!appIdentityReady()) InitServiceAppIdentity();
  return TAppService::GetPathServei() + "DDBB.db";
}

// Accepts digits alone, so signs and blanks are refused. The limit of 18 digits keeps stoll from
// overflowing: the largest input, 999999999999999999, is below the int64_t maximum of about
// 9.22e18.
std::optional<int64_t> idOf(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
    return std::nullopt;
  return std::stoll(text);
}

// Under sudo the uid is that of the target user, so SUDO_USER is asked before USER to name who ran
// the command, as in "uid 0 (admin)". The names come from the environment and are left out when
// unset or empty.
std::string whoText() {
  const char* user = std::getenv("SUDO_USER");
  if (user == nullptr || *user == '\0') user = std::getenv("USER");
  return "uid " + std::to_string(::getuid()) +
         (user != nullptr && *user != '\0' ? " (" + std::string(user) + ")" : "");
}

}  // namespace

namespace {

// The punch in the words of a log line or a message: its values come from BioStar 2.
std::string punchText(int64_t id, const QueuedPunch& punch) {
  // The finished text is passed through visibleControls as a whole, so a field added later is
  // covered as well.
  return textcodec::visibleControls("punch #" + std::to_string(id) + " of user \"" + punch.user_id + "\" " +
                                    punch.user_name + " at " + punch.datetime + " (device \"" +
                                    punch.device_id + "\", key " + punch.tnakey + ")");
}

// Whether one of the outcome-unknown records names the punch.
bool outcomeUnknown(const QueuedPunch& punch, const std::vector<UnknownOutcome>& unknown) {
  // User, key and date-time make the match; the user name and the device are not compared, so a
  // renamed user's punch is still found.
  return std::any_of(unknown.begin(), unknown.end(), [&](const UnknownOutcome& row) {
    return row.punch.user_id == punch.user_id && row.punch.tnakey == punch.tnakey &&
           row.punch.datetime == punch.datetime;
  });
}

// The state of a queued row as the list shows it; `first_kept` holds, per user, the id of the user's
// earliest punch that failed or was set aside.
std::string stateText(const PunchStoreView::Row& row, const std::vector<UnknownOutcome>& unknown,
                      std::map<std::string, int64_t>& first_kept) {
  // Needs the rows in posting order and the same map for the whole list. If row 4 of a user has
  // failed, it enters the map, and that user's row 7 then reads "waiting behind #4", whatever
  // attempts row 7 has of its own.
  const auto earlier = first_kept.find(row.punch.user_id);
  if (earlier != first_kept.end() && earlier->second != row.id)
    return "  waiting behind #" + std::to_string(earlier->second);
  // A punch without attempts is not entered in the map, so it holds up no later row in the list.
  if (!row.attempts) return "";
  first_kept.emplace(row.punch.user_id, row.id);
  const std::string last = textcodec::visibleControls(row.attempts->last_error);
  const std::string id = std::to_string(row.id);
  // A filled set_aside text marks a punch as set aside; an empty one means that it has failed but
  // was not set aside.
  if (!row.attempts->set_aside.empty()) {
    // Its calls may have left entries in Skello: they go before the punch is posted anew.
    const std::string first = outcomeUnknown(row.punch, unknown)
                                  ? "outcome unknown: remove from Skello the entries its unanswered calls "
                                    "left (listed below), then "
                                  : "";
    return "  SET ASIDE since " + row.attempts->set_aside + " after " +
           std::to_string(row.attempts->counted_runs) + " failed runs, last answer: " + last + " (" + first +
           "queue retry " + id + " puts it back)";
  }
  return "  " + std::to_string(row.attempts->attempts) + " attempt(s), last error: " + last;
}

// Opens the store under the folder's job lock (no run drains it meanwhile) for a change by `what`.
template <typename Change>
int changeStore(const std::string& what, std::ostream& err, Change change) {
  const std::string file = storeFile();
  // With an error code, exists does not throw; a path that cannot be examined counts as a missing
  // store.
  std::error_code ec;
  // Checked before the lock is taken: without a store there is nothing to change, whether a job is
  // running or not.
  if (!std::filesystem::exists(file, ec)) {
    err << "BS2_Quendra: queue " << what << ": there is no punch store at " << file << "\n";
    return kExitFailure;
  }
  try {
    // Not while a run drains the queue: the punch may be on its way to Skello.
    const FileLock lock = runlock::acquireJobLock();
    // Declared after the lock and so destroyed before it: the store is gone by the time another
    // run can take the lock.
    TdmDDBB store;
    store.connectar(file);
    // The callback's result becomes the exit status; what it throws is caught below, with the lock
    // already released.
    return change(store);
  } catch (const runlock::Taken& e) {
    // Reported apart from other errors, because here waiting and trying again is the cure.
    err << "BS2_Quendra: queue " << what << ": nothing done: " << e.what()
        << "; try again when it has finished\n";
    return kExitFailure;
  } catch (const std::exception& e) {
    err << "BS2_Quendra: queue " << what << ": " << e.what() << "\n";
    return kExitFailure;
  }
}

// The administrator's change in the service log; a line that cannot be written is said on `err`.
void logChange(const std::string& line, std::ostream& err) {
  // Keeps create_directories from throwing on a failure. The store has been changed by now, and an
  // exception would make changeStore report a failed command.
  std::error_code ec;
  std::filesystem::create_directories(TAppService::GetPathServeiLog(), ec);
  if (!TAppService::GuardarLog(line)) err << "BS2_Quendra: the service log could not be written\n";
}

// Walks the queue row by row; nullopt when no row has the id.
std::optional<QueuedPunch> queuedById(TdmDDBB& store, int64_t id) {
  for (auto& [row_id, punch] : store.QueueWithIds()) {
    if (row_id == id) return std::move(punch);
  }
  return std::nullopt;
}

}  // namespace

int queueList(const Args& args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) return usageError("queue list takes no arguments", err);
  const std::string file = storeFile();
  std::error_code ec;
  // A missing store counts as an empty queue here and gives kExitOk, whereas changeStore treats it
  // as a failure.
  if (!std::filesystem::exists(file, ec)) {
    out << "No punch store yet at " << file << ": nothing queued\n";
    return kExitOk;
  }
  try {
    const PunchStoreView store(file);
    const auto rows = store.QueueRows();
    const std::vector<UnknownOutcome> unknown = store.OutcomesUnknown();
    // Read once, so that the ages of all rows are measured from the same moment.
    const isotime::TimePoint now = qclock::now();
    out << rows.size() << " punch(es) queued in " << file << " (in the order they are posted)\n";
    // Filled by stateText as the loop goes on; it carries a user's first failed punch forward to
    // the later rows.
    std::map<std::string, int64_t> first_kept;
    for (const PunchStoreView::Row& row : rows) {
      if (!out) break;  // the reader went away
      out << "  " << row.id << "  user \"" << textcodec::visibleControls(row.punch.user_id) << "\" "
          << textcodec::visibleControls(row.punch.user_name) << "  " << row.punch.datetime << "  device \""
          << textcodec::visibleControls(row.punch.device_id) << "\" key " << row.punch.tnakey << "  age "
          << statusreport::ageText(row.punch.datetime, now) << stateText(row, unknown, first_kept) << "\n";
    }
    if (!unknown.empty()) {
      out << unknown.size()
          << " punch(es) with an outcome unknown: Skello may hold them twice; check the employee's entries "
             "there, remove an extra one, then \"queue forget ID\"\n";
    }
    // The id shown is the one that "queue forget" takes.
    for (const UnknownOutcome& row : unknown) {
      out << "  " << row.queue_id << "  user \"" << textcodec::visibleControls(row.punch.user_id) << "\" "
          << textcodec::visibleControls(row.punch.user_name) << "  " << row.punch.datetime << "  device \""
          << textcodec::visibleControls(row.punch.device_id) << "\" key " << row.punch.tnakey << "  noted "
          << row.noted << ": " << row.cause << "\n";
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
  return changeStore("drop", err, [&](TdmDDBB& store) {
    // The punch is copied out before its row goes: ForgetAttempts, the log line and the message
    // still need its fields.
    const std::optional<QueuedPunch> dropped = queuedById(store, *id);
    if (!dropped || !store.DropQueued(*id)) {
      err << "BS2_Quendra: queue drop: no queued punch has the id " << *id << " (queue list shows them)\n";
      return kExitFailure;
    }
    // The attempts are looked up by the punch, not by the row id, and have to be removed
    // separately.
    store.ForgetAttempts(*dropped);
    // Comes before the log and the message, so neither claims a change if disconnecting throws.
    store.desconnectar();
    logChange("QUEUE DROP by the administrator (" + whoText() + "): " + punchText(*id, *dropped) +
                  " removed from the queue, not posted",
              err);
    out << "Dropped " << punchText(*id, *dropped) << ": removed from the queue; it will not be posted\n";
    return kExitOk;
  });
}

int queueRetry(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) return usageError("queue retry takes one ID (as queue list shows it)", err);
  const std::optional<int64_t> id = idOf(args[0]);
  if (!id) return usageError("\"" + args[0] + "\" is not a punch id (queue list shows them)", err);
  return changeStore("retry", err, [&](TdmDDBB& store) {
    const std::optional<QueuedPunch> punch = queuedById(store, *id);
    const std::optional<PostingAttempts> attempts = punch ? store.Attempts(*punch) : std::nullopt;
    // A punch that has failed but is not set aside is refused too, with the same message as an
    // unknown id.
    if (!attempts || attempts->set_aside.empty()) {
      err << "BS2_Quendra: queue retry: no set-aside punch has the id " << *id
          << " (queue list shows them as SET ASIDE)\n";
      return kExitFailure;
    }
    // Forgetting the attempts is all that putting back takes: the punch has kept its row, and with
    // it its id.
    store.ForgetAttempts(*punch);
    // Has to be asked while the store is still connected; the answer is used after the disconnect.
    const bool unknown = store.HasOutcomeUnknown(*punch);
    store.desconnectar();
    logChange("QUEUE RETRY by the administrator (" + whoText() + "): " + punchText(*id, *punch) +
                  " put back; the next run posts it",
              err);
    out << "Put back " << punchText(*id, *punch) << ": the next run posts it\n";
    if (unknown) {
      out << "Its outcome-unknown record(s) stay: once Skello holds the punch once, \"queue forget " << *id
          << "\" removes them\n";
    }
    return kExitOk;
  });
}

int queueForget(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) return usageError("queue forget takes one ID (as queue list shows it)", err);
  const std::optional<int64_t> id = idOf(args[0]);
  if (!id) return usageError("\"" + args[0] + "\" is not a punch id (queue list shows them)", err);
  return changeStore("forget", err, [&](TdmDDBB& store) {
    // Goes by the id alone without reading the queue, which is why the log line and the message
    // give the number and no user or time.
    if (!store.ForgetOutcomeUnknown(*id)) {
      err << "BS2_Quendra: queue forget: no punch with an outcome unknown has the id " << *id << "\n";
      return kExitFailure;
    }
    store.desconnectar();
    logChange("QUEUE FORGET by the administrator (" + whoText() + "): the outcome-unknown record of punch #" +
                  std::to_string(*id) + " removed",
              err);
    out << "Forgot the outcome-unknown record of punch " << *id << "\n";
    return kExitOk;
  });
}

int queue(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return usageError("queue needs a subcommand: list, drop, retry or forget", err);
  // Drops the subcommand word: "drop 12" reaches queueDrop as the single argument "12".
  const Args rest(args.begin() + 1, args.end());
  if (args[0] == "list") return queueList(rest, out, err);
  if (args[0] == "drop") return queueDrop(rest, out, err);
  if (args[0] == "retry") return queueRetry(rest, out, err);
  if (args[0] == "forget") return queueForget(rest, out, err);
  return usageError("unknown queue subcommand \"" + args[0] + "\"", err);
}

}  // namespace admincli
