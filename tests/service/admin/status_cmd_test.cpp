// BS2_Quendra status: what it shows of a seeded installation, in text and JSON, and that it changes nothing.
#include "service/admin/status_cmd.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/config_hive.h"
#include "service/core/app_service.h"
#include "service/core/schedule_grid.h"
#include "service/punch/punch_store.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "support/service_fixture.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using Json = nlohmann::ordered_json;

// A stand-in systemctl: records its arguments and prints the given "show" output with the given status.
statusreport::UnitQuery fakeSystemctl(const fs::path& folder, const std::string& output, int exit_status) {
  // The script writes its arguments to "systemctl-args" beside itself, one per line, so that a
  // test can check the exact call. The output is pasted in as the shell printf's own format:
  // callers therefore write \\n in C++, which reaches the script as backslash-n and is printed as
  // a line break. A single quote or a percent sign in the output would break the script or be
  // taken as a format.
  const fs::path script = folder / "systemctl";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (folder / "systemctl-args").string()
                        << "\"\nprintf '" << output << "'\nexit " << exit_status << "\n";
  // A file written through ofstream has no execute permission, and the script is started by its
  // path. The stream above is a temporary, closed at the end of its statement, so the script is
  // complete before it can be run.
  fs::permissions(script, fs::perms::owner_all);
  // The leading true says that systemd runs this machine. The list is the command to start, here
  // the script's full path instead of a name looked up in PATH.
  return statusreport::UnitQuery{true, {script.string()}};
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty expected text
// also proves that the file exists. Binary mode keeps the bytes as they are.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Every row of every table of an SQLite file, as text, to compare a file's content before and after.
// A store that nobody has open is read as immutable, so that this reading leaves no -wal or -shm files
// behind; the hive, which this process keeps open, is read through its write-ahead log.
std::string tableDump(const fs::path& file, bool immutable) {
  // Opening an absent file read-only would throw. The marker lets a before-and-after comparison
  // notice a store that was created in between, even one without tables.
  if (!fs::exists(file)) return "<absent>";
  // The mode and immutable parameters are understood only in a URI file name, hence the "file:"
  // prefix together with OPEN_URI. Immutable makes SQLite skip locking and the write-ahead log, so
  // it suits a closed store only: with a writer at work, the newest rows would be missed.
  SQLite::Database db("file:" + file.string() + (immutable ? "?mode=ro&immutable=1" : "?mode=ro"),
                      SQLite::OPEN_READONLY | SQLite::OPEN_URI);
  std::string dump;
  // Sorting by name, and the rows below by rowid, gives the same text for the same content, so two
  // dumps can be compared as plain strings.
  SQLite::Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  while (tables.executeStep()) {
    const std::string table = tables.getColumn(0).getString();
    dump += "[" + table + "]\n";
    // The table name is quoted because it comes from the file and may not be a plain identifier.
    // Sorting by rowid needs ordinary tables: one declared WITHOUT ROWID would make this query
    // throw.
    SQLite::Statement rows(db, "SELECT * FROM \"" + table + "\" ORDER BY rowid");
    while (rows.executeStep()) {
      // Values are compared as text, so a change of type alone, such as the number 1 becoming the
      // text "1", does not show.
      for (int c = 0; c < rows.getColumnCount(); ++c) dump += rows.getColumn(c).getString() + "|";
      dump += "\n";
    }
  }
  return dump;
}

// The files below a folder with their sizes (except the side files of the hive, which this process keeps
// open: SQLite changes them as it likes).
std::map<std::string, uintmax_t> listing(const fs::path& folder) {
  std::map<std::string, uintmax_t> files;
  // The recursive iterator throws on a folder that does not exist; an empty map stands for it
  // instead.
  if (!fs::exists(folder)) return files;
  const std::string hive = ConfigHive::currentPath();
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().string();
    if (name == hive + "-wal" || name == hive + "-shm") continue;
    // Folders are entered with size 0, so a newly created empty folder changes the listing too.
    // For files only the size is kept: a rewrite of equal length would pass here, which is why the
    // databases are also compared through tableDump.
    files[name] = entry.is_regular_file() ? entry.file_size() : 0;
  }
  return files;
}

// Runs the status command inside the test process against the hive, store and log of the service
// fixture. The expected texts count on the fixture's clock standing at 10:17 local time (+01:00)
// on 9 January 2025: a run at 10:20 is "in 3 min", one at 10:02 is "15 min ago".
class StatusTest : public servicetest::ServiceFixture {
 protected:
  std::string conf() const { return appIdentity().config_folder; }
  // The parent of the home folder, so that the fake systemctl and its argument file stay out of
  // the installation itself, and so that a listing also catches files created beside the home
  // folder.
  fs::path tmp() const { return home().parent_path(); }
  fs::path hiveFile() const { return ConfigHive::currentPath(); }

  void setBool(const std::string& name, bool value) { TAPIRegistry::SetBool(conf(), name, value); }
  // Takes an instant with its offset and stores it as the scheduler does: local wall time as an
  // OLE date, in bytes. The offset is gone from the stored value, so the command has to add it
  // again when it shows "+01:00".
  void setNextRun(const std::string& job, const std::string& local_iso) {
    setBinary(settings::jobNext(job),
              schedule::oleDateBytes(isotime::instantToLocalOle(isotime::parseOrThrow(local_iso))));
  }

  // Two jobs, three devices (two selected), a store with two queued punches, a log with 12 ERROR lines.
  void seedInstallation() {
    // Start 0 and period 5 give the slots 00:00, 00:05 and so on; 10:20 is one of them and still
    // lies ahead of 10:17.
    setInteger(settings::jobStartTime(settings::job_refresh_punch), 0);
    setInteger(settings::jobRepetitions(settings::job_refresh_punch), 5);
    setString(settings::jobDescripcio(settings::job_refresh_punch), "Refresh punch");
    setNextRun(settings::job_refresh_punch, "2025-01-09T10:20:00+01:00");
    // Start is in minutes after midnight: 2 with period 30 gives 00:02, 00:32 ... 10:02. That slot
    // has already passed at 10:17, so this job covers the "ago" wording.
    setInteger(settings::jobStartTime(settings::job_refresh_users), 2);
    setInteger(settings::jobRepetitions(settings::job_refresh_users), 30);
    setString(settings::jobDescripcio(settings::job_refresh_users), "Refresh users");
    setNextRun(settings::job_refresh_users, "2025-01-09T10:02:00+01:00");

    setBool(settings::deviceSelected("541000001"), true);
    setBool(settings::deviceSelected("541000002"), true);
    // The unselected device still gets a read mark below. It must stay out of the report because
    // of this flag, not because nothing is known about it.
    setBool(settings::deviceSelected("541000003"), false);
    // Device 541000002 is selected but gets no mark, which is the "never read" case in the text
    // and the null in the JSON.
    setString(settings::deviceUltimLlegit("541000001"), "2025-01-09T09:58:12.000+01:00");
    setString(settings::deviceUltimLlegit("541000003"), "2025-01-01T00:00:00.000+01:00");
    setString(settings::infoNumDevicesOf(1), R"({"name":"Front door","id":"541000001","ta":1})");
    setString(settings::infoNumDevicesOf(2), R"({"name":"Back door","id":"541000002","ta":1})");

    TdmDDBB store;
    store.connectar(TAppService::GetPathServei() + "DDBB.db");
    // The later text is the earlier instant: 08:30+01:00 is 07:30Z, 08:00+00:00 is 08:00Z.
    store.FitxatgeAgrupatDeviceInsert(
        {"7", "Ana", "", "1", "2025-01-09T08:00:00.000+00:00", "1", "", "541000002"});
    store.FitxatgeAgrupatDeviceInsert(
        {"8", "Joan", "", "2", "2025-01-09T08:30:00.000+01:00", "1", "", "541000001"});
    // Closing the store here lets the tests read it as immutable and take a listing in which no
    // connection of the test itself is still at work on it.
    store.desconnectar();

    TAppService::GuardarLog("BS2_Quendra: Start - V.1.1.03");
    // Error and START lines alternate, so the last ten errors are spread over more than ten log
    // lines. Of failures 1 to 12 the report must keep 3 to 12; taking the last ten lines first and
    // filtering afterwards would give too few.
    for (int i = 1; i <= 12; ++i) {
      TAppService::GuardarLog("--> ERROR: TimerRefreshPunch: failure " + std::to_string(i));
      TAppService::GuardarLog("START refresh-punch: (" + std::to_string(i) + ")");
    }
    TAppService::GuardarLog("->punch's DDBB to API.Skello: OK=2 / ERRORS=0");  // a summary, not an error
  }

  // Checks the exit status and returns standard output alone; what went to the error stream is
  // shown when the status is not the expected one. The default is success because a report that
  // describes a stopped service or an unreadable store is still a report that worked.
  std::string run(const std::vector<std::string>& args, const statusreport::UnitQuery& query,
                  int expected_status = admincli::kExitOk) {
    std::ostringstream out, err;
    EXPECT_EQ(admincli::status(args, out, err, query), expected_status) << err.str();
    return out.str();
  }

  // With false the query says that systemd is not running here, so the tests that use it do not
  // depend on the machine they run on, and no argument file appears among the files they compare.
  statusreport::UnitQuery noSystemd() const { return statusreport::UnitQuery{false, {"systemctl"}}; }
};

TEST_F(StatusTest, TextShowsServiceJobsQueueMarksAndTodaysLastTenErrors) {
  seedInstallation();
  const auto query = fakeSystemctl(tmp(), "LoadState=loaded\\nActiveState=active\\nSubState=running\\n", 0);
  const std::string text = run({}, query);

  // The file has one argument per line, so this also proves that the three properties travel as a
  // single argument and that nothing else is passed.
  EXPECT_EQ(readFile(tmp() / "systemctl-args"),
            "show\nBS2_Quendra_Service.service\n--property=LoadState,ActiveState,SubState\n");
  EXPECT_THAT(text, HasSubstr("Service BS2_Quendra_Service.service: active (running)\n"));
  EXPECT_THAT(text, HasSubstr("refresh-punch  \"Refresh punch\"\n    schedule: every 5 min from 00:00\n"
                              "    next run: 2025-01-09 10:20 (in 3 min)\n"));
  EXPECT_THAT(text, HasSubstr("refresh-users  \"Refresh users\"\n    schedule: every 30 min from 00:02\n"
                              "    next run: 2025-01-09 10:02 (15 min ago)\n"));
  // The oldest is the one the draining takes first: by instant, not by text.
  EXPECT_THAT(text, HasSubstr("Punch queue: 2 queued, oldest 2025-01-09T08:30:00.000+01:00\n"));
  EXPECT_THAT(text, HasSubstr("  541000001 \"Front door\": 2025-01-09T09:58:12.000+01:00\n"));
  EXPECT_THAT(
      text, HasSubstr("  541000002 \"Back door\": never read (events from 2020-01-01T00:00:00.000+00:00)\n"));
  // This device has a stored read mark, so its absence shows that the selection flag decides.
  EXPECT_THAT(text, Not(HasSubstr("541000003")));
  EXPECT_THAT(text, HasSubstr("log_20250109.log): last 10\n"));
  // Failure 2 is the newest of the two errors that drop out. The line break ends the number, so
  // that a longer number starting with 2 could not match.
  EXPECT_THAT(text, Not(HasSubstr("failure 2\n")));
  EXPECT_THAT(text, HasSubstr(" - --> ERROR: TimerRefreshPunch: failure 3\n"));
  EXPECT_THAT(text, HasSubstr(" - --> ERROR: TimerRefreshPunch: failure 12\n"));
  // Within the ten, the oldest comes first, as in the log file.
  EXPECT_LT(text.find("failure 3\n"), text.find("failure 12\n"));
  EXPECT_THAT(text, Not(HasSubstr("START refresh-punch")));
  // The summary line is the last one written and contains the letters ERROR, so a plain search for
  // that word would have pushed failure 3 out of the ten.
  EXPECT_THAT(text, Not(HasSubstr("ERRORS=0")));
}

TEST_F(StatusTest, JsonCarriesTheSameFacts) {
  seedInstallation();
  // The properties come in another order than in the text test, LoadState last, so they must be
  // found by name and not by position. A failed unit is still an installed one: systemctl ends
  // with 0 and so does the command.
  const auto query = fakeSystemctl(tmp(), "ActiveState=failed\\nSubState=failed\\nLoadState=loaded\\n", 0);
  const Json j = Json::parse(run({"--json"}, query));

  EXPECT_EQ(j["service"]["installed"], true);
  EXPECT_EQ(j["service"]["running"], false);
  EXPECT_EQ(j["service"]["state"], "failed");
  EXPECT_EQ(j["configuration"]["exists"], true);
  ASSERT_EQ(j["jobs"].size(), 2u);
  EXPECT_EQ(j["jobs"][0]["name"], "refresh-punch");
  EXPECT_EQ(j["jobs"][0]["description"], "Refresh punch");
  EXPECT_EQ(j["jobs"][0]["start_time"], "00:00");
  EXPECT_EQ(j["jobs"][0]["period_minutes"], 5);
  EXPECT_EQ(j["jobs"][0]["next_run"], "2025-01-09T10:20:00.000+01:00");
  // The JSON gives the start both as minutes after midnight (2 here) and as a clock time ("00:00"
  // for the first job).
  EXPECT_EQ(j["jobs"][1]["start_minute"], 2);
  EXPECT_EQ(j["jobs"][1]["next_run"], "2025-01-09T10:02:00.000+01:00");
  EXPECT_EQ(j["queue"]["queued"], 2);
  // The punch time keeps the offset it was stored with. By text 08:00 would come first, but
  // 08:30+01:00 is 07:30Z and so the earlier of the two.
  EXPECT_EQ(j["queue"]["oldest"], "2025-01-09T08:30:00.000+01:00");
  ASSERT_EQ(j["devices"].size(), 2u);
  EXPECT_EQ(j["devices"][0]["id"], "541000001");
  EXPECT_EQ(j["devices"][0]["name"], "Front door");
  EXPECT_EQ(j["devices"][0]["read_mark"], "2025-01-09T09:58:12.000+01:00");
  // A device without a mark gives null, where the text report names the date from which its events
  // would be read.
  EXPECT_TRUE(j["devices"][1]["read_mark"].is_null());
  ASSERT_EQ(j["log"]["errors"].size(), 10u);
  // Index 0 is the oldest of the ten kept and index 9 the newest, as in the text report.
  EXPECT_THAT(j["log"]["errors"][0].get<std::string>(), HasSubstr("failure 3"));
  EXPECT_THAT(j["log"]["errors"][9].get<std::string>(), HasSubstr("failure 12"));
}

TEST_F(StatusTest, ChangesNeitherTheHiveNorTheStoreNorAnyFile) {
  seedInstallation();
  const fs::path ddbb = home() / "DDBB.db";
  // The hive is open in this process, so it is read through its log; the store was closed by the
  // seeding and can be read as immutable.
  const std::string hive_before = tableDump(hiveFile(), false);
  const std::string store_before = tableDump(ddbb, true);
  // Taken after the two dumps, so that whatever reading the hive does to the files is already part
  // of the starting point and cannot be mistaken for a change made by the command.
  const auto files_before = listing(tmp());

  // Both output forms are run before the comparison, since they have to be equally free of side
  // effects.
  run({}, noSystemd());
  run({"--json"}, noSystemd());

  EXPECT_EQ(tableDump(hiveFile(), false), hive_before);
  EXPECT_EQ(tableDump(ddbb, true), store_before);
  EXPECT_EQ(listing(tmp()), files_before);
}

TEST_F(StatusTest, StoreOpenByTheServiceIsReadWithItsLatestPunches) {
  seedInstallation();
  TdmDDBB service_store;  // the service in the middle of a run: its write-ahead log holds the newest row
  service_store.connectar(TAppService::GetPathServei() + "DDBB.db");
  // 07:00+01:00 is 06:00Z, earlier than both seeded punches, so this row changes the count and the
  // oldest punch alike. A reader that ignored the write-ahead log would still report 2 queued and
  // 08:30.
  service_store.FitxatgeAgrupatDeviceInsert(
      {"9", "Pau", "", "1", "2025-01-09T07:00:00.000+01:00", "1", "", "541000001"});
  // The listing is taken while the store is open and so includes its side files. The one after the
  // command must match in names and sizes, which rules out a checkpoint that shortens or removes
  // the log.
  const auto files_before = listing(tmp());
  const Json j = Json::parse(run({"--json"}, noSystemd()));
  EXPECT_EQ(j["queue"]["queued"], 3);
  EXPECT_EQ(j["queue"]["oldest"], "2025-01-09T07:00:00.000+01:00");
  EXPECT_EQ(listing(tmp()), files_before);
}

TEST_F(StatusTest, NothingInstalledIsReportedWithoutCreatingAnything) {
  const std::string text = run({}, noSystemd());

  EXPECT_THAT(text, HasSubstr("Service BS2_Quendra_Service.service: not installed (systemd does not run this "
                              "machine)\n"));
  EXPECT_THAT(text, HasSubstr("Configuration: " + hiveFile().string() + " does not exist\n"));
  EXPECT_THAT(text, HasSubstr("Punch queue: 0 queued (no store yet at "));
  EXPECT_THAT(text, HasSubstr("no log file today\n"));
  // The second run comes before the checks for absent files below, so these cover the text and the
  // JSON form together.
  const Json j = Json::parse(run({"--json"}, noSystemd()));
  EXPECT_EQ(j["configuration"]["exists"], false);
  EXPECT_EQ(j["queue"]["queued"], 0);
  EXPECT_EQ(j["log"]["exists"], false);
  EXPECT_FALSE(fs::exists(hiveFile()));
  EXPECT_FALSE(fs::exists(home() / "DDBB.db"));
  EXPECT_FALSE(fs::exists(logFolder()));
}

TEST_F(StatusTest, HiveWithoutTheConfigurationFolderKeepsItThatWay) {
  TAPIRegistry::SetString("Other_CONF", "x", "1");  // the hive file exists, the folder does not
  // The run is expected to end with success: a configuration that cannot be opened is written into
  // the report and does not stop it.
  const std::string text = run({}, noSystemd());
  EXPECT_THAT(text, HasSubstr("Error opening \\SYSTEM\\CurrentControlSet\\Services\\BS2_Quendra_CONF"));
  EXPECT_THAT(text, HasSubstr("  unknown: the configuration cannot be read\n"));
  // Opening a configuration folder for writing could create it, after which an installation that
  // is not set up would look like an empty one. The check makes sure that reading left the hive as
  // it was.
  EXPECT_FALSE(ConfigHive::shared()->folderExists("SYSTEM\\CurrentControlSet\\Services\\BS2_Quendra_CONF"));
}

TEST_F(StatusTest, EmptyHiveFileIsReportedAndLeftEmpty) {
  // SQLite accepts a file of zero bytes as a new, empty database and would write its header at the
  // first change. The command has to recognise the empty file by itself, and the size check at the
  // end shows that it stayed at 0.
  std::ofstream(hiveFile()).close();
  const std::string text = run({}, noSystemd());
  EXPECT_THAT(text, HasSubstr("Configuration: " + hiveFile().string() +
                              ": the file is empty, not a configuration hive\n"));
  EXPECT_EQ(fs::file_size(hiveFile()), 0u);
}

TEST_F(StatusTest, UnscheduledJobsAndNoSelectedDeviceAreSpeltOut) {
  // The description alone is enough for the configuration to exist and be readable, so the report
  // gets as far as the job and finds its start time and period missing.
  setString(settings::jobDescripcio(settings::job_refresh_punch), "Refresh punch");
  // A device that is known but not selected must give the same "none selected" line as having no
  // device.
  setBool(settings::deviceSelected("541000003"), false);
  const std::string text = run({}, noSystemd());
  EXPECT_THAT(text,
              HasSubstr("refresh-punch  \"Refresh punch\"\n    schedule: not set: the job does not run\n"
                        "    next run: not stored yet"));
  EXPECT_THAT(text,
              HasSubstr("problem: \"refresh-punch-timer-periodically-start-time\" integer don't exists."));
  EXPECT_THAT(text, HasSubstr("  none selected: no punches are collected\n"));
}

TEST_F(StatusTest, BrokenStoreAndNonUtf8LogLinesStillGiveAReport) {
  seedInstallation();
  const fs::path ddbb = home() / "DDBB.db";
  // Truncating replaces the seeded store with bytes that are not an SQLite file, so reading the
  // queue fails while the hive and the log stay good.
  std::ofstream(ddbb, std::ios::binary | std::ios::trunc) << "this is not a database";
  // The two escaped bytes are not valid UTF-8. The JSON library refuses such text by default, both
  // when writing and when parsing, so the command has to replace them before the line goes into
  // the report.
  TAppService::GuardarLog("--> ERROR: Refresh-Punch: caf\xe9 \xff");

  const std::string text = run({}, noSystemd());
  EXPECT_THAT(text, HasSubstr("Punch queue: cannot read " + ddbb.string() + ": "));
  const Json j = Json::parse(run({"--json"}, noSystemd()));
  EXPECT_FALSE(j["queue"]["problem"].is_null());
  // With this line the log holds 13 errors; the last ten are failures 4 to 12 and this one, at
  // index 9. Just the part before the invalid bytes is compared, so the form of the replacement is
  // left open.
  EXPECT_THAT(j["log"]["errors"][9].get<std::string>(), HasSubstr("Refresh-Punch: caf"));
  // A store that cannot be read must not be repaired or recreated by a command that reports.
  EXPECT_EQ(readFile(ddbb), "this is not a database");
}

TEST_F(StatusTest, UnknownArgumentIsAUsageError) {
  std::ostringstream out, err;
  EXPECT_EQ(admincli::status({"--jsn"}, out, err, noSystemd()), admincli::kExitUsage);
  EXPECT_THAT(err.str(), HasSubstr("--jsn"));
  // A usage error goes to the error stream and leaves standard output empty, so that a program
  // reading the JSON does not receive half a report.
  EXPECT_EQ(out.str(), "");
}

TEST(ErrorLine, ErrorsCountButAZeroErrorCountDoesNot) {
  // The pairs mark the borders of the rule. A count of 10 is an error although it contains a zero,
  // a line with a zero count is still an error when a real one follows in it, and lower-case
  // "error" does not count.
  const std::pair<const char*, bool> cases[] = {
      {"09/01/2025 10:00:00 - --> ERROR: TimerRefreshPunch: Error Login", true},
      {"09/01/2025 10:00:00 - ERROR apiSKELLO: ERR.PF [User Id. 7] - x", true},
      {"09/01/2025 10:00:00 - ->punch's device to DDBB -> \"5\": OK=3 / ERRORS=0", false},
      {"09/01/2025 10:00:00 - ->punch's DDBB to API.Skello: OK=3 / ERRORS=2", true},
      {"09/01/2025 10:00:00 - ->punch's DDBB to API.Skello: OK=0 / ERRORS=10", true},
      {"OK=0 / ERRORS=0 then --> ERROR: later", true},
      {"ERRORS=0", false},
      {"09/01/2025 10:00:00 - an error in lower case", false},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(statusreport::isErrorLine(line), expected) << line;
}

// One answer of the fake systemctl and the state expected from it. The output follows the rule of
// fakeSystemctl: its line breaks are written as backslash-n.
struct UnitCase {
  const char* output;
  int exit_status;
  bool installed;
  bool running;
  // Part of "active state/sub state" when the unit is installed, and part of the problem text when
  // it is not.
  const char* shown;
};

class UnitStateTest : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UnitStateTest, ShowOutputBecomesTheServiceState) {
  const UnitCase& c = GetParam();
  // The process number keeps test programs that run at the same time out of each other's folder.
  // The cases within one process use the folder in turn, and each removes it after its query.
  const fs::path folder = fs::temp_directory_path() / ("quendra-unit-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const auto state = statusreport::serviceState(fakeSystemctl(folder, c.output, c.exit_status), "X.service");
  fs::remove_all(folder);
  EXPECT_EQ(state.installed, c.installed);
  EXPECT_EQ(state.running, c.running);
  // The two states say something only for an installed unit; otherwise the reason is in the
  // problem text, so the compared text depends on the result.
  const std::string shown = state.installed ? state.active_state + "/" + state.sub_state : state.problem;
  EXPECT_THAT(shown, HasSubstr(c.shown));
}

// Only "active" counts as running: a unit that waits for its automatic restart is "activating" and
// therefore not running. An unknown unit is told by LoadState, since systemctl ends with 0 for it
// as well; a non-zero status is the separate case of a query that failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnitStateTest,
    ::testing::Values(UnitCase{"LoadState=loaded\\nActiveState=active\\nSubState=running\\n", 0, true, true,
                               "active/running"},
                      UnitCase{"LoadState=loaded\\nActiveState=inactive\\nSubState=dead\\n", 0, true, false,
                               "inactive/dead"},
                      UnitCase{"LoadState=loaded\\nActiveState=activating\\nSubState=auto-restart\\n", 0,
                               true, false, "activating/auto-restart"},
                      UnitCase{"LoadState=not-found\\nActiveState=inactive\\nSubState=dead\\n", 0, false,
                               false, "no unit X.service"},
                      UnitCase{"", 1, false, false, "show failed (exit status 1)"}));

// A program that cannot be started differs from one that ran and failed: the message has to name
// its path and not an exit status.
TEST(UnitState, SystemctlThatCannotRunIsReported) {
  const auto state =
      statusreport::serviceState(statusreport::UnitQuery{true, {"/nonexistent/systemctl"}}, "X.service");
  EXPECT_FALSE(state.installed);
  EXPECT_THAT(state.problem, HasSubstr("cannot run /nonexistent/systemctl"));
}

}  // namespace
