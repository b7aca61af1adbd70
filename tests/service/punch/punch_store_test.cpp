/*
 * These tests check the SQLite file that keeps the punch queue, the skip list and the shift state
 * of each employee. Writes go mainly through one TdmDDBB connection and are checked through it,
 * through plain SQLite connections or through PunchStoreView, which see committed data. Several
 * tests drop or change tables from a second connection to see which error texts come out and
 * whether the store works again afterwards. The last test covers the note file beside the
 * database, which names the punch being posted and has to outlive the connection.
 */
#include "service/punch/punch_store.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/clock.h"
#include "support/temp_hive.h"

// How a queued punch shows in a failed expectation.
void PrintTo(const QueuedPunch& p, std::ostream* out) {
  *out << p.user_id << "/" << p.tnakey << "/" << p.datetime << "/" << p.device_id;
}

namespace {

using Punch = QueuedPunch;

class PunchStore : public ::testing::Test {
 protected:
  PunchStore() : path_((folder_.folder() / "DDBB.db").string()) { store_.connectar(path_); }

  void queue(const Punch& p) { store_.FitxatgeAgrupatDeviceInsert(p); }
  std::optional<Punch> first() { return store_.FitxatgeAgrupatDeviceGetFirst(); }
  // Takes the queue out in drain order.
  std::vector<std::string> drain() {
    std::vector<std::string> order;
    // The loop ends because each turn deletes the punch it has just read. Identical punches are
    // deleted together, so they would appear once in the list.
    while (auto p = first()) {
      order.push_back(p->user_id + "@" + p->datetime);
      store_.FitxatgeAgrupatDeviceDeleteFirst(*p);
    }
    return order;
  }
  // It opens a connection of its own at each call, so rows of a transaction still open in store_
  // are not counted. The table name is pasted into the SQL and must be a plain name from the test.
  int64_t rows(const std::string& table) {
    SQLite::Database db(path_);
    return db.execAndGet("SELECT COUNT(*) FROM " + table).getInt64();
  }

  // The order of these members matters: path_ is built from folder_, and store_, declared last, is
  // destroyed first, before the temporary folder goes.
  testsupport::TempHive folder_;  // a temporary folder for the file
  std::string path_;
  TdmDDBB store_;
};

// Just user, datetime and key vary, so two calls with the same three give equal punches. The tests
// use this both to expect a punch and to delete it.
Punch punch(const std::string& user, const std::string& datetime, const std::string& key = "1") {
  return Punch{user, "Name " + user, user + "@example.com", key, datetime, "1", "Title", "541234567"};
}

TEST_F(PunchStore, ConnectingCreatesTheFileWithTheThreeTablesExactly) {
  SQLite::Database db(path_);
  auto columns = [&](const std::string& table) {
    std::string out;
    SQLite::Statement q(db, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
    q.bind(1, table);
    while (q.executeStep()) {
      // A column is written as name, type, then NN, =default and PK where they apply, so
      // "device_id TEXT NN ='';" is a required text with an empty default.
      out += q.getColumn(0).getString() + " " + q.getColumn(1).getString() +
             (q.getColumn(2).getInt() ? " NN" : "") +
             (q.getColumn(3).isNull() ? "" : " =" + q.getColumn(3).getString()) +
             (q.getColumn(4).getInt() ? " PK" : "") + ";";
    }
    return out;
  };
  EXPECT_EQ(columns("fitxatges"), "user_id TEXT NN;tnakey TEXT NN;datetime TEXT NN;");
  EXPECT_EQ(columns("fitxatges_agrupats_device"),
            "user_id TEXT NN;tnakey TEXT NN;datetime TEXT NN;device_id TEXT NN ='';user_group_id TEXT NN ='';"
            "user_title TEXT NN ='';user_name TEXT NN ='';user_email TEXT NN ='';");
  // The primary key on user_id allows one row per employee, which is what lets a later state
  // replace an earlier one.
  EXPECT_EQ(columns("active_user_clock"),
            "user_id TEXT NN PK;id TEXT NN;break TEXT NN;start_time TEXT NN;id_closed TEXT NN;break_closed "
            "TEXT NN;");
}

TEST_F(PunchStore, ReconnectingKeepsTheQueueAndAnEmptyQueueHasNoFirst) {
  EXPECT_FALSE(first().has_value());
  queue(punch("7", "2025-01-09T09:00:00.000+01:00"));
  store_.desconnectar();
  store_.connectar(path_);
  EXPECT_EQ(first(), punch("7", "2025-01-09T09:00:00.000+01:00"));
}

TEST_F(PunchStore, IdenticalPunchesAreBothKeptAndLeaveTogether) {
  queue(punch("7", "2025-01-09T09:00:00.000+01:00"));
  queue(punch("7", "2025-01-09T09:00:00.000+01:00"));
  queue(punch("7", "2025-01-09T09:00:00.000+01:00", "2"));  // another key of the same moment stays
  EXPECT_EQ(rows("fitxatges_agrupats_device"), 3);
  // The deletion goes by the punch's content, not by a row number, so both identical rows leave at
  // once. The key is part of the match, so the count goes from 3 to 1.
  store_.FitxatgeAgrupatDeviceDeleteFirst(punch("7", "2025-01-09T09:00:00.000+01:00"));
  EXPECT_EQ(rows("fitxatges_agrupats_device"), 1);
  EXPECT_EQ(first()->tnakey, "2");
}

TEST_F(PunchStore, TextsWithQuotesAndSqlAreStoredAsTheyAre) {
  Punch p = punch("7", "2025-01-09T09:00:00.000+01:00");
  // The text would close the string and drop the table if it were pasted into the INSERT; it
  // survives because values are kept apart from the SQL.
  p.user_name = "O'Brien \"Bob\"'); DROP TABLE fitxatges_agrupats_device; --";
  p.user_title = "Caf\xC3\xA9";
  queue(p);
  EXPECT_EQ(first(), p);
}

TEST_F(PunchStore, DrainsInTheOrderOfTheUtcInstantsWithTiesInQueuingOrder) {
  queue(punch("a", "2025-10-26T02:30:00.000+01:00"));  // 01:30Z, after the autumn change
  queue(punch("b", "2025-10-26T02:45:00.000+02:00"));  // 00:45Z, before it: text order would put it last
  queue(punch("c", "2025-01-09T08:00:00.000Z"));
  queue(punch("d", "2025-01-09T03:00:00.000-05:00"));  // the same instant as c, queued after it
  queue(punch("e", "2025-01-09T09:00:00.000+01:00"));  // and again
  // Queued last, it drains first: it lies one millisecond before the shared instant of c, d and e.
  queue(punch("f", "2025-01-09T07:59:59.999Z"));
  EXPECT_EQ(drain(),
            (std::vector<std::string>{"f@2025-01-09T07:59:59.999Z", "c@2025-01-09T08:00:00.000Z",
                                      "d@2025-01-09T03:00:00.000-05:00", "e@2025-01-09T09:00:00.000+01:00",
                                      "b@2025-10-26T02:45:00.000+02:00", "a@2025-10-26T02:30:00.000+01:00"}));
}

TEST_F(PunchStore, APunchOnTheSkipListIsFoundOnceAndRemoved) {
  {
    // Write access has to be asked for, as SQLiteCpp opens a database read-only by default.
    SQLite::Database db(path_, SQLite::OPEN_READWRITE);
    db.exec("INSERT INTO fitxatges VALUES ('7', '1', '2025-01-09T09:00:00.000+01:00')");
    db.exec("INSERT INTO fitxatges VALUES ('7', '1', '2025-01-09T09:00:00.000+01:00')");
  }
  EXPECT_FALSE(store_.FitxatgeExistent("7", "2", "2025-01-09T09:00:00.000+01:00"));
  // A hit also deletes: both identical rows go with this one call, so asking again for the same
  // punch gives false. A call that finds nothing, like the one with key 2 above, leaves the list
  // alone.
  EXPECT_TRUE(store_.FitxatgeExistent("7", "1", "2025-01-09T09:00:00.000+01:00"));
  EXPECT_EQ(rows("fitxatges"), 0);
  EXPECT_FALSE(store_.FitxatgeExistent("7", "1", "2025-01-09T09:00:00.000+01:00"));
}

TEST_F(PunchStore, ShiftStateOfAnUnknownEmployeeAndReplacingItWhole) {
  // The state as five texts, in the order of the columns.
  auto texts = [](const ShiftState& state) {
    return std::vector<std::string>{state.id, state.breaks, state.start_time, state.id_closed,
                                    state.break_closed};
  };
  // An unknown employee gets "[]" for the breaks and not an empty text, so the value is valid JSON
  // without a special case.
  EXPECT_EQ(texts(store_.GetActiveUserClock("E1")), std::vector<std::string>({"", "[]", "", "", ""}));

  store_.SetActiveUserClock("E1", {"c1", "[{\"a\":1}]", "2025-01-09T09:00:00.000+01:00", "", ""});
  // The second state moves c1 from the open to the closed fields. The empty id must overwrite the
  // old one; merging the two would leave the shift both open and closed.
  store_.SetActiveUserClock("E1", {"", "[]", "2025-01-09T09:00:00.000+01:00", "c1", "[{\"a\":1}]"});
  EXPECT_EQ(rows("active_user_clock"), 1);
  EXPECT_EQ(texts(store_.GetActiveUserClock("E1")),
            std::vector<std::string>({"", "[]", "2025-01-09T09:00:00.000+01:00", "c1", "[{\"a\":1}]"}));
}

// The fixture is not used here because its constructor would already have created a valid database
// at its path.
TEST(PunchStoreFile, AFileThatIsNotADatabaseFailsToConnectAndIsLeftUntouched) {
  testsupport::TempHive folder;
  const auto path = folder.folder() / "DDBB.db";
  const std::string junk(4096, 'j');
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the store opens the file.
  std::ofstream(path, std::ios::binary) << junk;
  TdmDDBB store;
  EXPECT_THROW(store.connectar(path.string()), std::exception);
  EXPECT_FALSE(store.connected());
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_EQ(bytes.str(), junk);
}

TEST_F(PunchStore, FailuresCarryTheirOperationsTexts) {
  {
    SQLite::Database db(path_, SQLite::OPEN_READWRITE);
    db.exec("DROP TABLE fitxatges_agrupats_device");
    db.exec("DROP TABLE active_user_clock");
  }
  // If nothing is thrown it returns "no failure", so a missing exception shows as a text mismatch
  // in the expectation.
  auto message = [](auto&& action) {
    try {
      action();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  EXPECT_TRUE(message([&] {
                queue(punch("7", "2025-01-09T09:00:00.000+01:00"));
              }).starts_with("ERROR on \"ddbb.execute\": INSERT INTO fitxatges_agrupats_device"));
  EXPECT_NE(message([&] {
              store_.FitxatgeAgrupatDeviceGetFirst();
            }).find("\r\n-> \"FitxatgeAgrupatDeviceGetFirst\" ERROR: "),
            std::string::npos);
  // The deletion wraps the inner error: the message starts with its own statement, then names the
  // operation, then repeats the text of ddbb.execute.
  const std::string deleted = message([&] { store_.FitxatgeAgrupatDeviceDeleteFirst(punch("7", "x")); });
  EXPECT_TRUE(deleted.starts_with("DELETE FROM fitxatges_agrupats_device")) << deleted;
  EXPECT_NE(deleted.find("-> \"FitxatgeAgrupatDeviceDeleteFirst\" ERROR: ERROR on \"ddbb.execute\": DELETE"),
            std::string::npos)
      << deleted;
  EXPECT_TRUE(
      message([&] { store_.GetActiveUserClock("E1"); }).starts_with("SetGetAndDelete_tnaKey ERROR: "));
  EXPECT_TRUE(message([&] {
                store_.SetActiveUserClock("E1", ShiftState{});
              }).starts_with("ERROR on \"ddbb.execute\": INSERT INTO active_user_clock"));
}

TEST_F(PunchStore, AFailureKeepsSqlitesReasonBesideTheOperationsText) {
  {
    SQLite::Database db(path_, SQLite::OPEN_READWRITE);
    db.exec("DROP TABLE active_user_clock");
    db.exec("DROP TABLE fitxatges_agrupats_device");
  }
  try {
    store_.SetActiveUserClock("E1", ShiftState{});
    // Without this, the test would pass when nothing is thrown, since the expectations stand in
    // the catch block.
    ADD_FAILURE() << "no failure";
  } catch (const TdmDDBB::Failure& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("ERROR on \"ddbb.execute\": ")) << e.what();
    EXPECT_NE(e.sqlite_reason().find("no such table: active_user_clock"), std::string::npos)
        << e.sqlite_reason();
  }
  try {
    store_.FitxatgeAgrupatDeviceDeleteFirst(punch("7", "x"));  // rethrown with the operation's own text
    ADD_FAILURE() << "no failure";
  } catch (const TdmDDBB::Failure& e) {
    // The reason has to survive the rethrow: the operation puts its own text around the message,
    // but SQLite's words stay available separately.
    EXPECT_NE(e.sqlite_reason().find("no such table: fitxatges_agrupats_device"), std::string::npos)
        << e.sqlite_reason();
  }
}

TEST_F(PunchStore, ABatchQueuesItsPunchesAtCommitAndNothingWithoutIt) {
  {
    TdmDDBB::Batch batch(store_);
    // The punches are queued through the same store_ the batch was opened on, so their inserts
    // wait for its commit.
    queue(punch("7", "2025-01-09T09:00:00.000+01:00"));
    queue(punch("8", "2025-01-09T09:05:00.000+01:00"));
    EXPECT_EQ(rows("fitxatges_agrupats_device"), 0);  // another connection sees nothing yet
    batch.commit();
  }
  EXPECT_EQ(rows("fitxatges_agrupats_device"), 2);
  {
    TdmDDBB::Batch batch(store_);
    queue(punch("9", "2025-01-09T09:10:00.000+01:00"));
  }  // left without commit: rolled back
  // Punch 9 is absent, and the two committed punches are not touched by the rollback of the later
  // batch.
  EXPECT_EQ(drain(),
            (std::vector<std::string>{"7@2025-01-09T09:00:00.000+01:00", "8@2025-01-09T09:05:00.000+01:00"}));
}

// The punches queued in one second share one queue time; the oldest is that of the first punch still
// queued, and a time no queued punch holds is forgotten.
TEST_F(PunchStore, QueueTimesHoldFromTheirRowOnAndAreForgottenWithTheLastPunchOfThem) {
  const auto start = qclock::now();
  auto at = [&](int seconds) {
    const auto when = start + std::chrono::seconds(seconds);
    // The time is captured by value because the clock source is called after this lambda has
    // returned.
    qclock::setNowSource([when] { return when; });
  };
  auto oldest = [&] { return PunchStoreView(path_).OldestQueuedAt(); };
  // Queue times are kept in whole seconds, so the start is cut to seconds before it is compared.
  const int64_t t0 = std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count();
  at(0);
  queue(punch("7", "2025-01-09T09:00:00.000+01:00"));
  queue(punch("8", "2025-01-09T09:05:00.000+01:00"));
  at(60);
  queue(punch("9", "2025-01-09T09:10:00.000+01:00"));
  // The fixed time is removed as soon as the queuing is done, so that it does not reach into other
  // tests.
  qclock::setNowSource({});
  // Three punches but two rows: 7 and 8 were queued in the same second and share t0, while 9 has
  // t0 + 60.
  EXPECT_EQ(rows("punch_queued_at"), 2);
  EXPECT_EQ(oldest(), t0);

  store_.FitxatgeAgrupatDeviceDeleteFirst(punch("7", "2025-01-09T09:00:00.000+01:00"));
  // Punch 8 still holds t0, so removing 7 does not change the oldest time. It moves on by 60 once
  // 8 has left as well.
  EXPECT_EQ(oldest(), t0);
  store_.FitxatgeAgrupatDeviceDeleteFirst(punch("8", "2025-01-09T09:05:00.000+01:00"));
  EXPECT_EQ(oldest(), t0 + 60);
  EXPECT_EQ(rows("punch_queued_at"), 2);  // draining writes nothing there
  store_.ForgetQueueTimesOfDrainedPunches();
  EXPECT_EQ(rows("punch_queued_at"), 1);

  drain();
  store_.ForgetQueueTimesOfDrainedPunches();
  EXPECT_EQ(rows("punch_queued_at"), 0);
  EXPECT_EQ(oldest(), std::nullopt);
}

TEST_F(PunchStore, KeptStatementsReadFreshValuesAndOutliveAFailedUse) {
  store_.SetActiveUserClock("E1", ShiftState{"c1", "[]", "09:00", "", ""});
  queue(punch("7", "2025-01-09T09:00:00.000+01:00"));
  PunchStoreView view(path_);
  // These first reads put the statements to use, so that the checks after the outside change run
  // on statements already used once.
  EXPECT_EQ(store_.GetActiveUserClock("E1").id, "c1");
  EXPECT_EQ(view.QueuedCount(), 1);
  {
    SQLite::Database other(path_, SQLite::OPEN_READWRITE);
    other.exec("UPDATE active_user_clock SET id = 'c2' WHERE user_id = 'E1'");
  }
  queue(punch("8", "2025-01-09T09:05:00.000+01:00"));
  EXPECT_EQ(store_.GetActiveUserClock("E1").id, "c2");  // no read keeps an old snapshot
  EXPECT_EQ(view.QueuedCount(), 2);
  EXPECT_EQ(view.ShiftStateOf("E1")->id, "c2");

  {
    SQLite::Database other(path_, SQLite::OPEN_READWRITE);
    other.exec("DROP TABLE active_user_clock");
  }
  // Both the read and the write fail while the table is gone. The same two calls must work again
  // once it is back, so a failed use may not leave a statement stuck.
  EXPECT_THROW(store_.GetActiveUserClock("E1"), TdmDDBB::Failure);
  EXPECT_THROW(store_.SetActiveUserClock("E1", ShiftState{}), TdmDDBB::Failure);
  {
    SQLite::Database other(path_, SQLite::OPEN_READWRITE);
    other.exec(
        "CREATE TABLE active_user_clock (user_id TEXT NOT NULL PRIMARY KEY, id TEXT NOT NULL, break TEXT NOT "
        "NULL, start_time TEXT NOT NULL, id_closed TEXT NOT NULL, break_closed TEXT NOT NULL)");
  }
  store_.SetActiveUserClock("E1", ShiftState{"c3", "[]", "10:00", "", ""});
  EXPECT_EQ(store_.GetActiveUserClock("E1").id, "c3");
  // An employee without a row gets a state equal to a default ShiftState, so callers need no
  // separate "not found" case.
  EXPECT_EQ(store_.GetActiveUserClock("E2"), ShiftState{});
  EXPECT_EQ(drain().size(), 2u);
}

}  // namespace

namespace {

// The note of the punch being posted is left as a killed process leaves it (no ClearBeingPosted): it names
// the punch while the punch is queued, to the store and to a view of it; a note cut short, a punch that
// left the queue or a cleared note name none.
TEST_F(PunchStore, TheNoteOfThePunchBeingPostedOutlivesTheConnectionWhileItsPunchIsQueued) {
  Punch ann = punch("7", "2025-01-09T08:00:00.000+01:00");
  ann.user_name = "Ann \"A:1\"\n2:x";  // colons, quotes and line breaks are kept
  queue(ann);
  queue(punch("8", "2025-01-09T09:00:00.000+01:00"));
  const std::vector<int64_t> ids = store_.QueueIds();
  ASSERT_EQ(ids.size(), 2u);
  // The function decides whether the punch is taken. When it declines, no punch is returned and no
  // note is written.
  EXPECT_FALSE(store_.NoteBeingPosted(ids[0], [](const Punch&) { return false; }).has_value());
  EXPECT_FALSE(store_.BeingPosted().has_value()) << "a punch not taken is not noted";
  ASSERT_EQ(store_.NoteBeingPosted(ids[1], [](const Punch&) { return true; }),
            punch("8", "2025-01-09T09:00:00.000+01:00"));
  // The note holds one punch: noting Ann replaces the note of punch 8 made just before.
  ASSERT_EQ(store_.NoteBeingPosted(ids[0], [](const Punch&) { return true; }), ann);
  store_.desconnectar();

  EXPECT_EQ(PunchStoreView(path_).BeingPosted(), ann);
  store_.connectar(path_);
  EXPECT_EQ(store_.BeingPosted(), ann);

  const std::string note = path_ + "-posting";
  std::string whole;
  {
    std::ifstream in(note, std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The cuts take off the last three bytes, half of the note and all but five bytes. A note that
  // is not whole must name no punch, not a punch with shortened fields.
  for (const size_t cut : {whole.size() - 3, whole.size() / 2, size_t{5}}) {
    std::ofstream(note, std::ios::binary | std::ios::trunc) << whole.substr(0, cut);
    EXPECT_FALSE(store_.BeingPosted().has_value()) << cut;
    EXPECT_FALSE(PunchStoreView(path_).BeingPosted().has_value()) << cut;
  }
  // Bytes after a complete note are ignored, so a short note written over a longer one is still
  // read correctly.
  std::ofstream(note, std::ios::binary | std::ios::trunc) << whole << "left over from a longer note";
  EXPECT_EQ(store_.BeingPosted(), ann);

  store_.FitxatgeAgrupatDeviceDeleteFirst(ann);
  EXPECT_FALSE(store_.BeingPosted().has_value()) << "its punch left the queue";
  EXPECT_FALSE(PunchStoreView(path_).BeingPosted().has_value());
  // Leaving the queue did not erase the note. Once an equal punch is queued again the note names
  // it again, until ClearBeingPosted removes it.
  queue(ann);
  EXPECT_EQ(store_.BeingPosted(), ann);
  store_.ClearBeingPosted();
  EXPECT_FALSE(store_.BeingPosted().has_value());
  EXPECT_FALSE(PunchStoreView(path_).BeingPosted().has_value());
}

}  // namespace
