// TdmDDBB: the local punch store, "DDBB.db": the queue of punches to post and each employee's shift state;
// its row types, and a read-only view of the file for readers outside the service's run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/sqlite_statements.h"

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite
namespace postingnote {
class NoteFile;
}  // namespace postingnote

// One punch waiting to be posted: a row of the queue table fitxatges_agrupats_device.
struct QueuedPunch {
  std::string user_id;
  std::string user_name;
  std::string user_email;
  std::string tnakey;    // the device's T&A key code, as decimal text
  std::string datetime;  // ISO 8601 with the device's offset
  std::string user_group_id;
  std::string user_title;
  std::string device_id;
  bool operator==(const QueuedPunch&) const = default;
};

// One Skello employee's shift state: a row of active_user_clock (the key, user_id, is the employee id
// towards Skello). The defaults are what an employee without a row reads as.
struct ShiftState {
  std::string id;             // the open shift's clock id; "" when none is open
  std::string breaks = "[]";  // column "break": the open shift's breaks, a JSON array
  std::string start_time;     // when the last shift was opened
  std::string id_closed;      // the clock id of the shift closed last; "" when it was not closed here
  std::string break_closed;   // that shift's breaks
  bool operator==(const ShiftState&) const = default;
};

// One device's figures of one day: the events read, the punches posted to Skello, set aside (their posting
// failed for good) and skipped (nothing to send for them), and the latest event of the day.
struct DeviceHealthDay {
  std::string device_id;
  std::string day;  // "yyyy-mm-dd" of the event's own date-time (the device's local day)
  int64_t events_read = 0;
  int64_t posted = 0;
  int64_t set_aside = 0;
  int64_t skipped = 0;
  std::string last_event = {};  // ISO 8601 with the device's offset; "" when no event of the day was read
  bool operator==(const DeviceHealthDay&) const = default;
};

// The failed attempts of a queued punch.
struct PostingAttempts {
  int attempts = 0;
  std::string last_error;
  std::string first_failed;  // local date-time text of the first failure
  std::string last_failed;
  int counted_runs = 0;   // runs it failed in that were no outage of Skello
  std::string set_aside;  // local date-time text when it was set aside; "" while it is not
};

// A punch whose outcome is unknown: `queue_id` its id in the queue (0 when it was no longer queued).
struct UnknownOutcome {
  int64_t queue_id = 0;
  QueuedPunch punch;  // user id, name, key, date-time and device
  std::string noted;  // local date-time text
  std::string cause;
};

class TdmDDBB {
 public:
  // A store operation that failed: the message is the operation's own text (which the logs show);
  // SQLite's reason stays with it.
  class Failure : public std::runtime_error {
   public:
    Failure(const std::string& message, std::string sqlite_reason)
        : std::runtime_error(message), sqlite_reason_(std::move(sqlite_reason)) {}
    const std::string& sqlite_reason() const { return sqlite_reason_; }

   private:
    std::string sqlite_reason_;
  };

  TdmDDBB();
  ~TdmDDBB();
  TdmDDBB(const TdmDDBB&) = delete;
  TdmDDBB& operator=(const TdmDDBB&) = delete;

  // Disconnects when connected, opens `bbdd` (creating the file when missing) and creates the three
  // tables when absent. An existing file that is not a database fails here and is left as it is.
  void connectar(const std::string& bbdd);
  // Connects to a copy in memory of the store file `bbdd` (an empty store when there is no file), for a dry
  // run: the file is only read, and nothing written through this connection reaches it.
  void connectCopyOf(const std::string& bbdd);
  void desconnectar();
  bool connected() const { return db_ != nullptr; }

  // True when the skip list holds a row with exactly these values; those rows are then deleted.
  bool FitxatgeExistent(const std::string& _user_id, const std::string& _tnakey,
                        const std::string& _datetime);

  // ---- The queue of punches waiting to be posted
  void FitxatgeAgrupatDeviceInsert(const QueuedPunch& punch);
  // nullopt when the queue is empty; otherwise the earliest punch: by the UTC instant of its date-time
  // (the text carries its offset), punches of the same instant in the order they were queued.
  std::optional<QueuedPunch> FitxatgeAgrupatDeviceGetFirst();
  // Deletes every queued punch with the user id, key and date-time of `punch`.
  void FitxatgeAgrupatDeviceDeleteFirst(const QueuedPunch& punch);

  // One transaction: around several queue inserts (the punches read from one device), or around the
  // shift state and the removal of a posted punch. Its writes become durable together at commit(), with
  // one flush. A batch left without commit() is rolled back, so nothing of it is kept.
  class Batch {
   public:
    explicit Batch(TdmDDBB& store);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    void commit();

   private:
    TdmDDBB& store_;
    bool open_ = false;
  };

  // A savepoint inside a Batch (the punches of one instant): released by release(), otherwise rolled back
  // to, so that the batch keeps only what was before it.
  class Savepoint {
   public:
    explicit Savepoint(TdmDDBB& store);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    void release();

   private:
    TdmDDBB& store_;
    bool open_ = false;
  };

  // ---- Delivery bookkeeping (punch_store_delivery.cpp)
  // The queue in draining order with each row's id (SQLite's rowid).
  std::vector<std::pair<int64_t, QueuedPunch>> QueueWithIds();
  // The ids alone, in the same order, and one row by its id (nullopt when it is no longer queued): the
  // draining holds the ids of a long queue, not its rows.
  std::vector<int64_t> QueueIds();
  std::optional<QueuedPunch> QueuedRow(int64_t id);
  // Removes the queued row `id`; false when there is none.
  bool DropQueued(int64_t id);
  // The queued row `id`, noted as the punch being posted before its clock calls, when it is still queued
  // and `postable` takes it; nullopt, and nothing written, otherwise (an identical row posted before it
  // took it along, it was dropped, or its employee's punches wait). The note is one write of a small file
  // beside the store (postingnote), without a flush: it survives a killed process, a power cut may lose
  // it. The next posting's note replaces it; it names a punch whose outcome is unknown only while that
  // punch is still queued (BeingPosted).
  std::optional<QueuedPunch> NoteBeingPosted(int64_t id,
                                             const std::function<bool(const QueuedPunch&)>& postable);
  std::optional<QueuedPunch> BeingPosted();
  void ClearBeingPosted();
  // A failed posting of a punch that stays queued: one more attempt, its error. Answers the attempts so far.
  int RecordFailedAttempt(const QueuedPunch& punch, const std::string& error, const std::string& when);
  // The punch's failed attempts; nullopt when it never failed (or was put back).
  std::optional<PostingAttempts> Attempts(const QueuedPunch& punch);
  // Forgets the punch's attempts: it was posted, dropped, or put back after being set aside.
  void ForgetAttempts(const QueuedPunch& punch);
  // One more run (one that was no outage of Skello) in which the punch failed; answers the runs so far.
  int CountFailedRun(const QueuedPunch& punch);
  // The punch is set aside: the draining passes it (and its employee's later punches) until it is put back.
  void SetAside(const QueuedPunch& punch, const std::string& when);
  std::vector<QueuedPunch> SetAsidePunches();
  // A clock call of the punch was sent and never answered, or a run stopped while posting it: Skello may
  // have it (and a second posting leave a shift twice). The record stays until ForgetOutcomeUnknown.
  void RecordOutcomeUnknown(const QueuedPunch& punch, const std::string& cause, const std::string& when);
  std::vector<UnknownOutcome> OutcomesUnknown();
  // Whether a record of an unknown outcome names this punch.
  bool HasOutcomeUnknown(const QueuedPunch& punch);
  bool ForgetOutcomeUnknown(int64_t queue_id);
  // The user check that stopped reading device `device_id` at an event: how many runs in a row it stopped
  // at this same event (1 the first time).
  int CountUserCheckStop(const std::string& device_id, const std::string& user_id,
                         const std::string& datetime);
  void ForgetUserCheckStop(const std::string& device_id);

  // ---- Device health (punch_store_health.cpp): per device and day, what the punch job saw
  // Adds the counts of `day` to the device's row of that day (created when missing); its last event becomes
  // the later of the two.
  void AddDeviceHealth(const DeviceHealthDay& counts);
  // Forgets the days before `first_kept_day` ("yyyy-mm-dd").
  void ForgetDeviceHealthBefore(const std::string& first_kept_day);

  // Forgets the queue times that hold for no queued punch any more (punch_queue_times.cpp).
  void ForgetQueueTimesOfDrainedPunches();

  // ---- Shift state per Skello employee id
  // The employee's row; the ShiftState defaults when there is none.
  ShiftState GetActiveUserClock(const std::string& _user_id);
  // Inserts the employee's row or replaces it whole.
  void SetActiveUserClock(const std::string& _user_id, const ShiftState& state);

 private:
  SQLite::Database& db();
  void createDeliveryTables();
  void createHealthTable();
  void createTables();
  // When each queued punch was queued (punch_queue_times.cpp).
  void createQueueTimes();
  void recordQueuedNow();  // for the row just inserted
  // The connection's statement of `sql`, prepared at its first use; every use goes through a StatementUse.
  SQLite::Statement& prepared(const std::string& sql);
  // Runs a statement that returns no rows with its values bound in order.
  // Failure: "ERROR on \"ddbb.execute\": " + the statement text.
  void execute(const std::string& sql, std::initializer_list<const std::string*> values = {});

  // Runs a statement without values (a transaction's start or end); SQLite's failure as it is.
  void run(const std::string& sql);

  std::unique_ptr<SQLite::Database> db_;
  StatementCache statements_;                    // declared after db_: finalized before the connection closes
  std::unique_ptr<postingnote::NoteFile> note_;  // open while connected
};

// A read-only look at a store file, for readers beside the service (the status command, tests). Nothing
// is created or written: while the service has the store open, the view shares its write-ahead log and
// sees its latest rows; otherwise the file is opened as immutable, so no -wal or -shm files appear.
class PunchStoreView {
 public:
  // Fails with SQLite's message when the file cannot be opened.
  explicit PunchStoreView(const std::string& file);
  ~PunchStoreView();
  // Copies the whole store into `target` (a database of its own, e.g. one in memory).
  void CopyInto(SQLite::Database& target) const;
  PunchStoreView(const PunchStoreView&) = delete;
  PunchStoreView& operator=(const PunchStoreView&) = delete;

  bool HasQueue() const;  // the queue table exists
  int64_t QueuedCount() const;
  // The queue in the order the draining takes it, and its first punch.
  std::vector<QueuedPunch> Queue() const;
  std::optional<QueuedPunch> FirstQueued() const;
  // The employee's shift state; nullopt when the employee has no row.
  std::optional<ShiftState> ShiftStateOf(const std::string& user_id) const;
  // The queue with each row's id and its failed attempts (none when it was never tried), in draining order.
  struct Row {
    int64_t id = 0;
    QueuedPunch punch;
    std::optional<PostingAttempts> attempts;
  };
  std::vector<Row> QueueRows() const;
  // The punch being posted when the service stopped last, when a note of it is left.
  std::optional<QueuedPunch> BeingPosted() const;
  // The punches whose outcome is unknown, oldest first.
  std::vector<UnknownOutcome> OutcomesUnknown() const;
  // The device health rows from `first_day` on ("yyyy-mm-dd"), by device and day; none when the store has
  // no health table yet.
  std::vector<DeviceHealthDay> DeviceHealthSince(const std::string& first_day) const;
  // When the punch that has waited longest in the queue was queued (seconds since the epoch); nullopt when
  // the queue is empty or the store keeps no such times yet.
  std::optional<int64_t> OldestQueuedAt() const;

 private:
  SQLite::Statement& prepared(const std::string& sql) const;
  bool queued(const QueuedPunch& punch) const;

  std::string file_;
  std::unique_ptr<SQLite::Database> db_;
  mutable StatementCache statements_;  // declared after db_: finalized before the connection closes
};
