// The exit statuses scripts and monitoring rely on, as one table of cases on one site: --run-once,
// status --check, config set (from standard input, values checked against the settings index) and
// config import; then export followed by import giving the same folder.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "platform/clock.h"
#include "platform/iso_time.h"
#include "service/admin/admin_cli.h"
#include "service/admin/service_cli.h"
#include "service/admin/status_cmd.h"
#include "service/core/app_service.h"
#include "service/core/schedule_grid.h"
#include "service/core/service_log.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"
#include "support/site_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string text;  // out and err together
};

// A small site that passes status --check as it stands: a device with two mapped keys, an enabled
// group, one user, and both jobs with a period of 5 minutes and a next run 3 minutes ahead. A
// table row therefore changes only what it tests. The helpers are public because the row functions
// are not members and get the fixture as a CommandLine&.
class CommandLine : public testsupport::SiteTest {
 public:
  testsupport::SiteFixture& fixture() { return site; }

 protected:
  CommandLine() {
    site.addDevice("541", "Entrance", 1);
    site.mapKey("541", 1, "in", "shop-A");
    site.mapKey("541", 2, "out");
    site.enableGroup("1", "541");
    site.addUser("7", "Ann", "1", "ann@example.com");
    for (const std::string& job : {settings::job_refresh_punch, settings::job_refresh_users}) {
      // Start times are minutes of the day, so 0 is midnight.
      site.setInteger(settings::jobStartTime(job), 0);
      site.setInteger(settings::jobRepetitions(job), 5);
      storeNextRun(job, std::chrono::minutes(3));  // as a running service keeps it
    }
  }
  // A case may replace the clock of the whole process. Resetting it here also covers a failed
  // test; otherwise later tests would run at the made-up time.
  ~CommandLine() override { qclock::setNowSource({}); }

 public:
  // The job's stored next run, `from_now` after now (before now when negative).
  void storeNextRun(const std::string& job, std::chrono::minutes from_now) {
    TAPIRegistry::ValueInfo next;
    next.name = settings::jobNext(job);
    next.kind = TAPIRegistry::ValueKind::Binary;
    next.bytes = schedule::oleDateBytes(isotime::instantToLocalOle(qclock::now() + from_now));
    TAPIRegistry::Create(appIdentity().config_folder, true)->WriteValues({next});
  }

  // A systemctl that answers "show" with the unit in `active_state`.
  statusreport::UnitQuery unit(const std::string& active_state) {
    // The script prints the same three properties whatever its arguments are, and the sub-state is
    // always running, so ActiveState alone decides the outcome. The stream is closed at the end of
    // its statement; Linux refuses to run a file that is still open for writing.
    const fs::path script = site.home().parent_path() / "systemctl";
    std::ofstream(script) << "#!/bin/sh\nprintf 'LoadState=loaded\\nActiveState=" << active_state
                          << "\\nSubState=running\\n'\n";
    fs::permissions(script, fs::perms::owner_all);
    return statusreport::UnitQuery{true, {script.string()}};
  }

  void logLine(const std::string& message) {
    // One reading of the clock gives both the day in the file name and the time of the line. Two
    // readings could fall on either side of midnight and put the line in another day's file, where
    // a count of today's errors would miss it.
    const auto now = qclock::now();
    servicelog::appendLine(TAppService::GetPathServeiLog() + "log_" + servicelog::dayStamp(now) + ".log", now,
                           message);
  }

  std::string writeFile(const std::string& name, const std::string& text) {
    const fs::path file = site.home().parent_path() / name;
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }
};

using Command = std::function<int(CommandLine&, std::ostream& out, std::ostream& err)>;

// One row of the table: prepare changes the site, then command runs. shown is searched for in the
// whole output, so an empty text matches always and such a row checks the status alone.
struct Case {
  const char* name;
  std::function<void(CommandLine&)> prepare;
  Command command;
  int status;
  const char* shown;  // a part of the output
};

// This function and those below return a command to be run later, since the table is built before
// a fixture exists. They capture by value because their arguments are gone by the time the command
// runs.
Command runOnce(const std::string& job) {
  return [job](CommandLine&, std::ostream& out, std::ostream& err) {
    return servicecli::runOnce({job}, out, err);
  };
}
// The extra arguments hold options such as -w 4 and --critical=10, which count in periods. With a
// period of 5 minutes they become 4 * 5 * 60 = 1200 and 10 * 5 * 60 = 3000 seconds in the
// performance data, and a job last run 16 minutes ago shows as 960s, below both.
Command check(const std::string& active_state, std::vector<std::string> more = {}) {
  return [active_state, more](CommandLine& t, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args{"--check"};
    args.insert(args.end(), more.begin(), more.end());
    return admincli::status(args, out, err, t.unit(active_state));
  };
}
Command setFromInput(const std::string& name, const std::string& input) {
  return [name, input](CommandLine&, std::ostream& out, std::ostream& err) {
    std::istringstream in(input);
    return admincli::configSet({name}, in, false, out, err);
  };
}
Command set(const std::string& name, const std::string& value, std::vector<std::string> more = {}) {
  return [name, value, more](CommandLine&, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args{name, value};
    args.insert(args.end(), more.begin(), more.end());
    return admincli::configSet(args, out, err);
  };
}
// The file is written when the command runs, because its place depends on the fixture of that
// test.
Command import(const std::string& text) {
  return [text](CommandLine& t, std::ostream& out, std::ostream& err) {
    return admincli::configImport({t.writeFile("in.conf", text)}, out, err);
  };
}
void nothing(CommandLine&) {}

// The meaning of a status depends on the command. For status --check it follows the monitoring
// plugin convention: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN. For the config commands and for
// --run-once, 2 means that the input was refused, and 1 from --run-once means that the tick was
// not ready or logged errors.
const Case kCases[] = {
    {"RunOnceCleanRun", [](CommandLine& t) { t.fixture().addPunch("541", "7", "2025-01-09T08:00:00Z", 1); },
     runOnce("refresh-punch"), 0, "Ran one tick of refresh-punch"},
    {"RunOnceNotReady",
     [](CommandLine& t) { t.fixture().deleteValue(settings::jobRepetitions("refresh-punch")); },
     runOnce("refresh-punch"), 1, "NOT ready"},
    {"RunOnceErrorLine",
     [](CommandLine& t) {
       // The punch is there to be read, but with skello() stopped it cannot be delivered, so the
       // run ends with an error line.
       t.fixture().addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
       t.fixture().skello().stop();
     },
     runOnce("refresh-punch"), 1, "error line"},
    {"RunOnceUnknownJob", nothing, runOnce("refresh-all"), 2, "unknown job"},
    {"CheckOk", nothing, check("active"), 0, "BS2_QUENDRA OK - service running, 0 punches queued"},
    {"CheckStopped", nothing, check("inactive"), 2, "BS2_QUENDRA CRITICAL - service inactive"},
    {"CheckErrorsToday", [](CommandLine& t) { t.logLine("ERROR on something"); }, check("active"), 1,
     "BS2_QUENDRA WARNING - service running, 0 punches queued, 1 error lines today"},
    // Queued two hours ago (the jobs ran since): the wait counts from the queueing.
    {"CheckPunchWaiting",
     [](CommandLine& t) {
       t.fixture().addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
       t.fixture().skello().stop();
       servicecli::runOnce({"refresh-punch"}, std::cout, std::cout);
       fs::remove_all(t.fixture().logFolder());  // the run's own error lines aside
       // Moving the clock two hours on makes the wait 120 minutes, or 7200 seconds, above the
       // limit of 3600. The next runs are stored again after the move; otherwise both jobs would
       // look late too, and the warning would not be about the punch alone.
       const auto later = qclock::now() + std::chrono::hours(2);
       qclock::setNowSource([later] { return later; });
       for (const std::string& job : {settings::job_refresh_punch, settings::job_refresh_users})
         t.storeNextRun(job, std::chrono::minutes(2));
     },
     check("active"), 1, "1 punches queued, the oldest for 120 min"},
    // A read that catches up queues a punch made long ago: it has waited in the queue only since now.
    {"CheckBackfilledPunchJustQueued",
     [](CommandLine& t) {
       t.fixture().addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
       t.fixture().skello().stop();
       servicecli::runOnce({"refresh-punch"}, std::cout, std::cout);
       // The failed run logged errors of its own, which would give a warning. Without them, one
       // punch queued a moment ago is all there is to report, and that is still OK.
       fs::remove_all(t.fixture().logFolder());
     },
     check("active"), 0, "BS2_QUENDRA OK - service running, 1 punches queued, no errors today"},
    {"CheckEveryErrorLineCounts",
     [](CommandLine& t) {
       // The numbers 0 to 11 make 12 lines. The output has to give the full count and end its list
       // with the last line, number 11.
       for (int i = 0; i < 12; ++i) t.logLine("ERROR number " + std::to_string(i));
     },
     check("active"), 1, "ERROR number 11 | queued=0;;;0 oldest_age=0s;3600;;0 errors_today=12;0;;0"},
    // Period 5: 16 minutes without a run is more than 2 periods, 46 more than 6.
    {"CheckJobLate",
     [](CommandLine& t) { t.storeNextRun(settings::job_refresh_punch, std::chrono::minutes(-11)); },
     check("active"), 1, "BS2_QUENDRA WARNING - service running, refresh-punch has not run for 16 min"},
    {"CheckJobLongLate",
     [](CommandLine& t) { t.storeNextRun(settings::job_refresh_users, std::chrono::minutes(-41)); },
     check("active"), 2, "BS2_QUENDRA CRITICAL - service running, refresh-users has not run for 46 min"},
    {"CheckJobLateWithinGivenThresholds",
     [](CommandLine& t) { t.storeNextRun(settings::job_refresh_punch, std::chrono::minutes(-11)); },
     check("active", {"-w", "4", "--critical=10"}), 0, "refresh_punch_last_run=960s;1200;3000;0"},
    {"CheckJobNeverRan",
     [](CommandLine& t) { t.fixture().deleteValue(settings::jobNext(settings::job_refresh_users)); },
     check("active"), 1, "refresh-users never ran"},
    {"CheckJobNotScheduled",
     [](CommandLine& t) { t.fixture().deleteValue(settings::jobRepetitions(settings::job_refresh_punch)); },
     check("active"), 1, "refresh-punch not scheduled"},
    // Mistakes in a monitoring command are the plugin's UNKNOWN, on standard output.
    {"CheckWithJsonIsUnknown", nothing, check("active", {"--json"}), 3,
     "BS2_QUENDRA UNKNOWN - status takes --json or --check, not both"},
    {"CheckUnknownOptionIsUnknown", nothing, check("active", {"--verbose"}), 3,
     "BS2_QUENDRA UNKNOWN - status takes"},
    {"CheckBadThresholdIsUnknown", nothing, check("active", {"-w", "0"}), 3,
     "BS2_QUENDRA UNKNOWN - -w/--warning takes a number of periods above 0"},
    {"CheckCriticalBelowWarningIsUnknown", nothing, check("active", {"-w3", "-c", "2"}), 3,
     "BS2_QUENDRA UNKNOWN - -c (2"},
    {"CheckNoHive",
     [](CommandLine& t) { ::setenv("BS2_QUENDRA_REGISTRY", (t.fixture().home() / "none.db").c_str(), 1); },
     check("active"), 2, "no configuration hive"},
    {"CheckNoSystemd", nothing,
     [](CommandLine&, std::ostream& out, std::ostream& err) {
       // check() always passes true, so this row builds its own query. A state that cannot be
       // asked for gives 3 and not 2: an unknown service is not reported as a stopped one.
       return admincli::status({"--check"}, out, err, statusreport::UnitQuery{false, {"systemctl"}});
     },
     3, "BS2_QUENDRA UNKNOWN - service state unknown"},
    {"CheckPerformanceData", nothing, check("active"), 0,
     "| queued=0;;;0 oldest_age=0s;3600;;0 errors_today=0;0;;0 refresh_punch_last_run="},
    {"SecretFromInput", nothing, setFromInput("bs2-password", "s3cret\n"), 0, ""},
    {"EmptySecretFromInput", nothing, setFromInput("bs2-password", "\n"), 2,
     "bs2-password is a secret: an empty value read from standard input is not stored"},
    {"UnknownName", nothing, set("bs2-pasword", "x"), 2, "bs2-pasword is no value name the programs know"},
    {"UnknownNameForced", nothing, set("bs2-pasword", "x", {"--force"}), 0, ""},
    {"PortOutOfRange", nothing, set("bs2-api-port", "70000"), 2,
     "bs2-api-port is a port: a number from 1 to 65535"},
    {"PortZero", nothing, set("bs2-api-ta-port", "0"), 2, "a number from 1 to 65535, not \"0\""},
    {"PortInRange", nothing, set("bs2-api-port", "8443"), 0, ""},
    {"UrlNotHttp", nothing, set("bs2-api-url", "ftp://192.168.10.5/api/"), 2,
     "bs2-api-url is an address: an http:// or https:// URL with a host"},
    {"UrlWithoutHost", nothing, set("endpoint_clocks", "https:///v1/clocks"), 2, "http:// or https:// URL"},
    {"UrlHttps", nothing, set("vendor-service-url", "https://vendor.example.com/license"), 0, ""},
    {"TnaKeyActionUnknown", nothing, set("541_tnakey_1_url", "inn"), 2,
     "541_tnakey_1_url is a T&A key action: in, out, io, break or empty"},
    {"TnaKeyActionBreak", nothing, set("541_tnakey_3_url", "break"), 0, ""},
    {"DeleteOptionOutside", nothing, set("CB_delete_user_if_terminated_date", "3"), 2,
     "0 (disable), 1 (delete) or 2 (leave), not 3"},
    {"NegativeDays", nothing, set("E_log_files_storage_duration_days", "-5"), 2,
     "E_log_files_storage_duration_days is a count of days: a whole number of 0 or more"},
    {"NegativeHours", nothing, set("E_autodefine_out_worktime_hours", "-1"), 2, "is a count of hours"},
    {"ReadMarkNotIso", nothing, set("541_ultim_llegit", "2026-12-01 08:00"), 2, "ISO 8601"},
    {"ReadMarkIso", nothing, set("541_ultim_llegit", "2026-12-01T08:00:00+01:00"), 0, ""},
    {"StartTimeOutOfDay", nothing, set("refresh-punch-timer-periodically-start-time", "1440"), 2,
     "0 to 1439"},
    {"ImportReadMarkNotIso", nothing, import("client-id=x\n541_ultim_llegit=2026-12-01 08:00\n"), 2,
     "in.conf:2:"},
    // Three symbols of the security string: no scrambled form of ours has an odd length.
    {"ImportUnreadableScrambled", nothing,
     [](CommandLine& t, std::ostream& out, std::ostream& err) {
       // The security string is read inside the function, when the test runs and the site has its
       // own. Reading it while the table is built would come before the fixture.
       return import("bs2-password=scrambled:" + TCrypt::SecurityString().substr(0, 3) + "\n")(t, out, err);
     },
     2, "security string"},
};

// Joins the site with a table row. GoogleTest builds a new fixture for each row, so what one row's
// prepare does to its site is not seen by the next.
class CommandLineCases : public CommandLine, public ::testing::WithParamInterface<Case> {};

TEST_P(CommandLineCases, ExitStatusAndOutput) {
  const Case& c = GetParam();
  // This comes before prepare, because CheckNoHive then points the same variable at a file that
  // does not exist.
  testsupport::ScopedEnv registry("BS2_QUENDRA_REGISTRY", site.hive().hivePath());
  c.prepare(*this);
  std::ostringstream out;
  // Both streams go into one text, since some rows expect their message on standard output and
  // others on the error stream.
  const int status = c.command(*this, out, out);
  EXPECT_EQ(status, c.status) << out.str() << site.logText();
  EXPECT_NE(out.str().find(c.shown), std::string::npos) << out.str();
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Table, CommandLineCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The secret read from standard input is stored scrambled; a wrong value leaves the earlier one.
TEST_F(CommandLine, ASecretFromStandardInputIsStoredScrambledAndABadValueChangesNothing) {
  // The line end, here with a carriage return, is not part of the secret: the decoded value below
  // is compared without it.
  std::istringstream in("s3cret\r\n");
  std::ostringstream out, err;
  ASSERT_EQ(admincli::configSet({settings::bs2_password}, in, false, out, err), 0) << err.str();
  const std::string stored = site.getString(settings::bs2_password);
  EXPECT_NE(stored, "s3cret");
  EXPECT_EQ(TCrypt::DecodePWDEx(stored, TCrypt::SecurityString()), "s3cret");

  site.setString("541_ultim_llegit", "2025-01-09T08:00:00+01:00");
  // A good read mark is stored first, so the refusal is shown to leave the earlier value alone and
  // not merely to store nothing.
  EXPECT_EQ(admincli::configSet({"541_ultim_llegit", "yesterday"}, out, err), 2);
  EXPECT_EQ(site.getString("541_ultim_llegit"), "2025-01-09T08:00:00+01:00");
}

// Every bad line of an import file is named, not only the first; then nothing is written.
TEST_F(CommandLine, ImportReportsEveryBadLineAndWritesNothing) {
  const std::string file = writeFile("site.conf",
                                     "client-id=NEW\nbs2-api-port=0\nbs2-api-url=https://10.0.0.5/api/\n"
                                     "client_id=typo\nE_autodefine_in_worktime_hours=-1\n");
  const std::string before = site.getString(settings::client_id);
  std::ostringstream out, err;
  EXPECT_EQ(admincli::configImport({file}, out, err), 2);
  for (const std::string& line :
       {file + ":2: bs2-api-port is a port", file + ":4: client_id is no value name",
        file + ":5: E_autodefine_in_worktime_hours is a count of hours",
        file + ": 3 bad lines; nothing was imported"}) {
    EXPECT_NE(err.str().find(line), std::string::npos) << line << "\n" << err.str();
  }
  EXPECT_EQ(site.getString(settings::client_id), before);
  // --force would let client_id through, but port 0 and the negative hours remain, so the file is
  // still refused.
  EXPECT_EQ(admincli::configImport({file, "--force"}, out, err), 2)
      << "--force lets names through, not values";
}

TEST_F(CommandLine, ExportThenImportGivesTheSameFolder) {
  site.setSecret(settings::bs2_password, "s3cret");
  site.setString("541_ultim_llegit", "2025-01-09T08:00:00.000+01:00");
  site.setString(settings::event_type_punches, "'4867','4097'");
  // The value holds both an equals sign and a colon, the separators of the import format, and must
  // come back whole.
  site.setString(settings::help, "a=b: c");
  const std::string folder = appIdentity().config_folder;
  TAPIRegistry::ValueInfo next;  // the scheduler's: left out, as it writes it again
  next.name = settings::jobNext(settings::job_refresh_punch);
  next.kind = TAPIRegistry::ValueKind::Binary;
  next.bytes = std::vector<uint8_t>(8, 1);
  TAPIRegistry::Create(folder, true)->WriteValues({next});
  std::ostringstream listed, out, err;
  // This listing is the reference for the end of the test, so it is taken before anything is
  // exported or deleted.
  ASSERT_EQ(admincli::configList({}, listed, err), 0);
  // The file exists before the export, with the permissions a new file normally gets. Export must
  // still leave it readable by its owner alone, as it holds scrambled secrets.
  const std::string file = writeFile("export.conf", "");
  ASSERT_EQ(admincli::configExport({file}, out, err), 0) << err.str();
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600));
  std::ifstream exported(file);
  const std::string text((std::istreambuf_iterator<char>(exported)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("# " + next.name + ": a binary value, left out\n"), std::string::npos) << text;
  EXPECT_NE(text.find("bs2-password=scrambled:"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;

  // Only what the export contains is deleted. The binary next run is left out of the file, so once
  // deleted it would not come back, and the two listings would differ.
  for (const auto& v : TAPIRegistry::Create(folder, true)->ListValues())
    if (v.kind != TAPIRegistry::ValueKind::Binary) TAPIRegistry::DelValue(folder, v.name);
  ASSERT_EQ(admincli::configImport({file}, out, err), 0) << err.str();
  std::ostringstream again;
  ASSERT_EQ(admincli::configList({}, again, err), 0);
  EXPECT_EQ(again.str(), listed.str());
  // The listing shows a secret only as a fixed word, so equal listings say nothing about the
  // password. Decoding it proves that the scrambled text went through the file and back unchanged.
  EXPECT_EQ(TCrypt::DecodePWDEx(site.getString(settings::bs2_password), TCrypt::SecurityString()), "s3cret");
}

}  // namespace
