/*
 * Exercises a store of typed values in backslash-separated folders, kept in an SQLite file. The
 * fixture gives each test its own hive path, and ConfigHive::shared() opens the hive that
 * BS2_QUENDRA_REGISTRY names. Tests about visibility open a second ConfigHive on the same path to
 * play another program, then check which writes each side sees, with and without a read scope or a
 * run cache. Tests that swap the file on disk close the replacement hive first, rename it over the
 * old file and delete the old side files before asking shared() again.
 */
#include "platform/config_hive.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/temp_hive.h"

namespace {

const std::string kConf = "SYSTEM\\CurrentControlSet\\Services\\BS2_Quendra_CONF";

// Sets no type, so it relies on Text being the default type of a Value.
ConfigHive::Value text(const std::string& name, const std::string& value) {
  ConfigHive::Value v;
  v.name = name;
  v.text = value;
  return v;
}

ConfigHive::Value integer(const std::string& name, int32_t value) {
  ConfigHive::Value v;
  v.name = name;
  v.type = ConfigHive::Type::Integer;
  v.integer = value;
  return v;
}

// Binary mode keeps the bytes as they are, so the comparison would notice any change to the file.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A pragma read straight from the file with the C interface, outside ConfigHive.
std::string pragmaOf(const std::string& file, const char* pragma) {
  // A failed open or prepare gives an empty string: finalize and close both accept null, so there
  // is one way out. The column text is copied into out before finalize, which ends the life of
  // SQLite's own buffer.
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(db, (std::string("PRAGMA ") + pragma).c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

class ConfigHiveTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so no test sees another's hive.
  testsupport::TempHive temp_;
};

// The modes do not depend on the umask: the hive and its journal 0660, a new folder 2770.
TEST_F(ConfigHiveTest, CreatesTheFileWithMode0660InANewFolderInWalModeWhateverTheUmask) {
  // Each mask gets a folder of its own, so that folders, hive and journal are all created afresh
  // under it. The names are decimal: 022 gives "umask18" and 077 gives "umask63".
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    const auto folder = temp_.folder() / ("umask" + std::to_string(mask)) / "still";
    const std::string file = (folder / "registry.db").string();
    testsupport::ScopedEnv env("BS2_QUENDRA_REGISTRY", file);
    // The umask belongs to the whole process, so it is changed only around the open and the first
    // write, and put back before the checks.
    const mode_t saved = ::umask(mask);
    auto hive = ConfigHive::shared();
    hive->put(kConf, text("a", "b"));
    ::umask(saved);
    EXPECT_EQ(hive->file(), file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u) << mask;
    // The hive must still be open here: SQLite deletes the -wal file when the last connection
    // closes.
    ASSERT_EQ(::stat((file + "-wal").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u) << mask;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask 07777 keeps the set-group-id bit in the comparison; 0777 would hide whether it was
    // set.
    EXPECT_EQ(st.st_mode & 07777, 02770u) << mask;
    EXPECT_EQ(pragmaOf(file, "journal_mode"), "wal");
  }
}

TEST_F(ConfigHiveTest, DefaultPathWhenTheVariableIsUnsetOrEmpty) {
  // nullopt stands for no variable at all, the string below for a variable that is set but empty;
  // both must give the same path.
  testsupport::ScopedEnv unset("BS2_QUENDRA_REGISTRY", std::nullopt);
  EXPECT_EQ(ConfigHive::currentPath(), "/var/lib/bs2_quendra/config/registry.db");
  testsupport::ScopedEnv empty("BS2_QUENDRA_REGISTRY", std::string());
  EXPECT_EQ(ConfigHive::currentPath(), "/var/lib/bs2_quendra/config/registry.db");
}

TEST_F(ConfigHiveTest, ValuesKeepTheirTypeAndAreReplacedWhole) {
  auto hive = ConfigHive::shared();
  ConfigHive::Value bin;
  bin.name = "refresh-punch-timer-periodically-next";
  bin.type = ConfigHive::Type::Binary;
  // Zero bytes at the start and in the middle would expose a value cut at the first zero; 0xff and
  // 0x80 would expose a conversion to text.
  bin.bytes = {0, 1, 0xff, 0x80, 0, 0, 0x40, 0x41};
  hive->put(kConf, bin);
  // The length is given because a plain literal would end at the zero byte, after "with". The 15
  // bytes are 4 + 1 + 8 and two for the last letter.
  hive->put(kConf, text("t", std::string("with\0nul and \xc3\xa9", 15)));
  hive->put(kConf, integer("i", INT32_MIN));

  EXPECT_EQ(hive->get(kConf, bin.name)->bytes, bin.bytes);
  EXPECT_EQ(hive->get(kConf, "t")->text, std::string("with\0nul and \xc3\xa9", 15));
  EXPECT_EQ(hive->get(kConf, "i")->integer, INT32_MIN);
  EXPECT_EQ(hive->get(kConf, "i")->type, ConfigHive::Type::Integer);

  hive->put(kConf, text("i", "now text"));  // another type replaces the value
  EXPECT_EQ(hive->get(kConf, "i")->type, ConfigHive::Type::Text);
  // Three values, not four: the text "i" took the place of the integer "i" beside the binary value
  // and "t".
  EXPECT_EQ(hive->list(kConf).size(), 3u);
}

TEST_F(ConfigHiveTest, FoldersAndNamesCompareCaseInsensitively) {
  auto hive = ConfigHive::shared();
  hive->put(kConf, text("Bs2-UserId", "admin"));
  // Both the folder and the name differ in case from the first put, so this must hit the same
  // entry and change only its text.
  hive->put("system\\currentcontrolset\\services\\bs2_quendra_conf", text("BS2-USERID", "other"));
  const auto all = hive->list(kConf);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "Bs2-UserId");  // the first spelling stays
  EXPECT_EQ(all[0].text, "other");
  EXPECT_TRUE(hive->remove(kConf, "bs2-userid"));
  // The return value tells whether something was removed; the second call finds nothing left.
  EXPECT_FALSE(hive->remove(kConf, "bs2-userid"));
}

TEST_F(ConfigHiveTest, FoldersAreSeparateAndListedInNameOrder) {
  auto hive = ConfigHive::shared();
  const std::string service = "SYSTEM\\CurrentControlSet\\Services\\BS2_Quendra_Service";
  hive->put(kConf, text("b", "1"));
  // Written as b, A, c and listed as A, b, c, so the order comes from the names and not from the
  // order of writing.
  hive->put(kConf, text("A", "2"));
  hive->put(kConf, text("c", "3"));
  hive->put(service, text("Description", "x"));
  const auto all = hive->list(kConf);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].name, "A");
  EXPECT_EQ(all[1].name, "b");
  EXPECT_EQ(all[2].name, "c");
  EXPECT_FALSE(hive->get(kConf, "Description").has_value());
  EXPECT_TRUE(hive->folderExists(service));
  // A folder does not exist just because its parent does; createFolder makes it without any value
  // in it.
  EXPECT_FALSE(hive->folderExists(service + "\\sub"));
  hive->createFolder(service + "\\sub");
  EXPECT_TRUE(hive->folderExists(service + "\\SUB"));
}

TEST_F(ConfigHiveTest, TwoOpenHivesOnOneFileSeeEachOthersWrites) {
  // Both hives stay open throughout, so each must pick up the other's change without being opened
  // again.
  ConfigHive settings_program(temp_.hivePath());
  ConfigHive service(temp_.hivePath());
  settings_program.put(kConf, integer("CB_autodefine_in", 1));
  EXPECT_EQ(service.get(kConf, "CB_autodefine_in")->integer, 1);
  service.put(kConf, integer("CB_autodefine_in", 0));
  EXPECT_EQ(settings_program.get(kConf, "CB_autodefine_in")->integer, 0);
}

// Each statement is prepared once and used again: every use must see what the other connection wrote
// in between (a statement left stepped would keep reading its old snapshot), and a failed use must not
// leave a statement unusable.
TEST_F(ConfigHiveTest, RepeatedReadsThroughOneConnectionSeeEveryWriteOfAnother) {
  ConfigHive service(temp_.hivePath());
  ConfigHive settings_program(temp_.hivePath());
  const std::string other = kConf + "\\other";
  for (int round = 0; round < 3; ++round) {
    const std::string value = "v" + std::to_string(round);
    settings_program.put(kConf, text("a", value));
    settings_program.put(kConf, text("b" + std::to_string(round), value));
    EXPECT_EQ(service.get(kConf, "a")->text, value);
    // "a" is removed at the end of each round while the "b" values pile up: round 0 lists a and
    // b0, which is 2, and round 2 lists a, b0, b1 and b2, which is 4.
    EXPECT_EQ(service.list(kConf).size(), static_cast<size_t>(round + 2));
    // The folder is first created in round 0, after this check, so only round 0 expects it to be
    // missing.
    EXPECT_EQ(service.folderExists(other), round > 0);
    settings_program.createFolder(other);
    EXPECT_TRUE(service.folderExists(other));
    EXPECT_TRUE(settings_program.remove(kConf, "a"));
    EXPECT_FALSE(service.get(kConf, "a").has_value());
    // The other connection has already removed the value, so this statement runs without finding a
    // row and must still work in the next round.
    EXPECT_FALSE(service.remove(kConf, "a"));
  }
  // And the other way round.
  service.putAll(kConf, {text("a", "mine"), integer("n", 7)});
  EXPECT_EQ(settings_program.get(kConf, "a")->text, "mine");
  EXPECT_EQ(settings_program.get(kConf, "n")->integer, 7);
}

// A scope's reads share one snapshot: another program's write is seen from the first read after the
// outermost scope ends; a write through the scope's own hive ends the snapshot and is seen at once; a
// replaced file is noticed again once no scope is open.
TEST_F(ConfigHiveTest, ReadsInAScopeShareOneSnapshotAndWritesEndIt) {
  auto service = ConfigHive::shared();
  ConfigHive settings_program(temp_.hivePath());
  settings_program.put(kConf, text("a", "before"));
  {
    ConfigHive::ReadScope punch(service);
    // This read comes before the other program's writes, so the shared snapshot holds "before".
    EXPECT_EQ(service->get(kConf, "a")->text, "before");
    settings_program.put(kConf, text("a", "during"));
    settings_program.put(kConf, text("b", "new"));
    {
      ConfigHive::ReadScope nested(service);
      EXPECT_EQ(service->get(kConf, "a")->text, "before");
    }
    // Checked after the nested scope has closed: its end must not end the outer snapshot, or "b"
    // would show up here.
    EXPECT_FALSE(service->get(kConf, "b").has_value());
    EXPECT_EQ(service->list(kConf).size(), 1u);

    service->put(kConf, text("mine", "1"));  // no "transaction within a transaction"
    // The put ended the old snapshot, so this read starts a new one that includes the other
    // program's "during".
    EXPECT_EQ(service->get(kConf, "a")->text, "during");
    EXPECT_EQ(service->get(kConf, "mine")->text, "1");
    service->createFolder(kConf + "\\made in a scope");
    EXPECT_TRUE(service->folderExists(kConf + "\\made in a scope"));
    settings_program.put(kConf, text("a", "later"));
    // The snapshot begun after the put holds again, so "later" stays hidden until the scope
    // closes.
    EXPECT_EQ(service->get(kConf, "a")->text, "during");
    // Within the scope shared() must hand back the same hive, or its reads would leave the
    // snapshot.
    EXPECT_EQ(ConfigHive::shared(), service);
  }
  EXPECT_EQ(service->get(kConf, "a")->text, "later");
  EXPECT_EQ(settings_program.get(kConf, "mine")->text, "1");

  // Nothing of the scope is left open: the other program's writes are seen read after read.
  settings_program.put(kConf, text("a", "after"));
  EXPECT_EQ(service->get(kConf, "a")->text, "after");
  const std::string replacement = (temp_.folder() / "replacement.db").string();
  {
    // Closing this hive at the end of the block folds its -wal content into the main file, which
    // is all that the rename moves.
    ConfigHive other(replacement);
    other.put(kConf, text("a", "new file"));
  }
  // The side files next to the path still belong to the old database, so they are deleted before
  // the new file is opened under the same name.
  ASSERT_EQ(::rename(replacement.c_str(), temp_.hivePath().c_str()), 0);
  ::unlink((temp_.hivePath() + "-wal").c_str());
  ::unlink((temp_.hivePath() + "-shm").c_str());
  EXPECT_EQ(ConfigHive::shared()->get(kConf, "a")->text, "new file");
}

// A run's cache reads each value once: another program's writes during the run are seen by the next run,
// the run's own writes (and removals) at once, also of a value read before; a name read in another case
// is the same value.
TEST_F(ConfigHiveTest, ARunCacheReadsEachValueOnceAndKeepsItsOwnWrites) {
  auto service = ConfigHive::shared();
  ConfigHive settings_program(temp_.hivePath());
  settings_program.put(kConf, text("a", "before"));
  settings_program.put(kConf, text("gone", "x"));
  {
    ConfigHive::RunCache run(service);
    EXPECT_EQ(service->get(kConf, "a")->text, "before");
    // A miss is remembered like a value: the other program adds "missing" below, yet get goes on
    // reporting nothing until the run ends.
    EXPECT_FALSE(service->get(kConf, "missing").has_value());
    EXPECT_EQ(service->get(kConf, "gone")->text, "x");
    settings_program.put(kConf, text("a", "during"));
    settings_program.put(kConf, text("missing", "now there"));
    settings_program.createFolder(kConf + "\\new");
    {
      // A nested cache must neither start afresh nor drop what the outer one holds, and a read
      // scope inside it must not bring in newer values.
      ConfigHive::RunCache nested(service);
      ConfigHive::ReadScope punch(service);
      EXPECT_EQ(service->get(kConf, "A")->text, "before");
    }
    EXPECT_FALSE(service->get(kConf, "missing").has_value());
    // The three are a, gone and missing, so during a run a list can contain a name that get does
    // not find.
    EXPECT_EQ(service->list(kConf).size(), 3u) << "lists are read from the file";

    // The cached "a" was a text; the run's own put must replace its type as well as its value.
    service->put(kConf, integer("a", 5));
    EXPECT_EQ(service->get(kConf, "a")->integer, 5);
    service->putAll(kConf, {text("b", "mine")});
    EXPECT_EQ(service->get(kConf, "B")->text, "mine");
    // The removal has to reach the cache too, or the "x" read earlier would come back.
    EXPECT_TRUE(service->remove(kConf, "gone"));
    EXPECT_FALSE(service->get(kConf, "gone").has_value());
    service->createFolder(kConf + "\\made in the run");
    EXPECT_TRUE(service->folderExists(kConf + "\\made in the run"));
    // Folder checks go to the file, so a folder made by the other program during the run is
    // visible at once.
    EXPECT_TRUE(service->folderExists(kConf + "\\new"));
  }
  EXPECT_EQ(service->get(kConf, "missing")->text, "now there");
  // The run's writes went to the file as well as the cache, which the other connection confirms.
  EXPECT_EQ(settings_program.get(kConf, "a")->integer, 5);
  settings_program.put(kConf, text("a", "after"));
  EXPECT_EQ(service->get(kConf, "a")->text, "after") << "nothing is kept after the run";
}

TEST_F(ConfigHiveTest, AHiveFileReplacedByAnotherIsReadAfresh) {
  ConfigHive::shared()->put(kConf, text("where", "old file"));
  const std::string replacement = (temp_.folder() / "replacement.db").string();
  {
    ConfigHive other(replacement);
    other.put(kConf, text("where", "new file"));
  }
  // Kept until the last check: while this pointer holds the old hive, a new one cannot get the
  // same address, so the comparison below is meaningful.
  auto before = ConfigHive::shared();
  EXPECT_EQ(before->get(kConf, "where")->text, "old file");
  ASSERT_EQ(::rename(replacement.c_str(), temp_.hivePath().c_str()), 0);
  ::unlink((temp_.hivePath() + "-wal").c_str());
  ::unlink((temp_.hivePath() + "-shm").c_str());
  EXPECT_EQ(ConfigHive::shared()->get(kConf, "where")->text, "new file");
  EXPECT_NE(ConfigHive::shared(), before);
}

TEST_F(ConfigHiveTest, SharedHiveFollowsTheVariableAndAReplacedFile) {
  ConfigHive::shared()->put(kConf, text("where", "first"));
  const std::string second = (temp_.folder() / "second.db").string();
  {
    testsupport::ScopedEnv env("BS2_QUENDRA_REGISTRY", second);
    // The second path has no file yet, so shared() must open an empty hive there and not fall back
    // on the first.
    EXPECT_FALSE(ConfigHive::shared()->get(kConf, "where").has_value());
    ConfigHive::shared()->put(kConf, text("where", "second"));
  }
  // The variable is back to its former value after the block, and shared() must return to the
  // first file with its value intact.
  EXPECT_EQ(ConfigHive::shared()->get(kConf, "where")->text, "first");

  // A test that removes its hive file and starts again on the same name gets a fresh hive.
  ConfigHive::shared();
  ASSERT_EQ(::unlink(temp_.hivePath().c_str()), 0);
  ::unlink((temp_.hivePath() + "-wal").c_str());
  ::unlink((temp_.hivePath() + "-shm").c_str());
  EXPECT_FALSE(ConfigHive::shared()->get(kConf, "where").has_value());
}

TEST_F(ConfigHiveTest, PutAllWritesEveryValue) {
  auto hive = ConfigHive::shared();
  // The name "a" appears twice in one call; values are applied in order, so the last one, "3",
  // remains.
  hive->putAll(kConf, {text("a", "1"), integer("b", 2), text("a", "3")});
  EXPECT_EQ(hive->get(kConf, "a")->text, "3");
  EXPECT_EQ(hive->get(kConf, "b")->integer, 2);
}

TEST_F(ConfigHiveTest, AFileThatIsNotADatabaseIsRefusedAndLeftAlone) {
  const std::string file = (temp_.folder() / "notes.txt").string();
  { std::ofstream(file) << "not a database\n"; }
  // The constructor itself must throw, before anything is written: the text stays as it was and no
  // -wal file appears beside it.
  EXPECT_THROW(ConfigHive{file}, HiveError);
  EXPECT_EQ(readFile(file), "not a database\n");
  EXPECT_FALSE(std::filesystem::exists(file + "-wal"));
}

TEST_F(ConfigHiveTest, AFolderThatCannotBeCreatedIsReported) {
  // A plain file in the middle of the path makes creating the folder fail for root too, which
  // missing rights would not.
  const std::string blocker = (temp_.folder() / "plain-file").string();
  { std::ofstream(blocker) << "x"; }
  try {
    ConfigHive hive(blocker + "/sub/registry.db");
    FAIL() << "opened a hive below a plain file";
  } catch (const HiveError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot create the folder"), std::string::npos) << e.what();
  }
}

TEST_F(ConfigHiveTest, AFileWithoutWriteRightsIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  // The temporary hive creates the file and is closed at the end of this statement, so the next
  // open meets the read-only mode afresh.
  ConfigHive(temp_.hivePath()).put(kConf, text("a", "b"));
  ::chmod(temp_.hivePath().c_str(), 0400);
  EXPECT_THROW(ConfigHive{temp_.hivePath()}, HiveError);
}

}  // namespace
