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
      site.setInteger(settings::jobStartTime(job), 0);
      site.setInteger(settings::jobRepetitions(job), 5);
    }
  }

 public:
  // A systemctl that answers "show" with the unit in `active_state`.
  statusreport::UnitQuery unit(const std::string& active_state) {
    const fs::path script = site.home().parent_path() / "systemctl";
    std::ofstream(script) << "#!/bin/sh\nprintf 'LoadState=loaded\\nActiveState=" << active_state
                          << "\\nSubState=running\\n'\n";
    fs::permissions(script, fs::perms::owner_all);
    return statusreport::UnitQuery{true, {script.string()}};
  }

  void logLine(const std::string& message) {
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

struct Case {
  const char* name;
  std::function<void(CommandLine&)> prepare;
  Command command;
  int status;
  const char* shown;  // a part of the output
};

Command runOnce(const std::string& job) {
  return [job](CommandLine&, std::ostream& out, std::ostream& err) {
    return servicecli::runOnce({job}, out, err);
  };
}
Command check(const std::string& active_state) {
  return [active_state](CommandLine& t, std::ostream& out, std::ostream& err) {
    return admincli::status({"--check"}, out, err, t.unit(active_state));
  };
}
Command setFromInput(const std::string& name, const std::string& input) {
  return [name, input](CommandLine&, std::ostream& out, std::ostream& err) {
    std::istringstream in(input);
    return admincli::configSet({name}, in, false, out, err);
  };
}
Command set(const std::string& name, const std::string& value) {
  return [name, value](CommandLine&, std::ostream& out, std::ostream& err) {
    return admincli::configSet({name, value}, out, err);
  };
}
Command import(const std::string& text) {
  return [text](CommandLine& t, std::ostream& out, std::ostream& err) {
    return admincli::configImport({t.writeFile("in.conf", text)}, out, err);
  };
}
void nothing(CommandLine&) {}

const Case kCases[] = {
    {"RunOnceCleanRun", [](CommandLine& t) { t.fixture().addPunch("541", "7", "2025-01-09T08:00:00Z", 1); },
     runOnce("refresh-punch"), 0, "Ran one tick of refresh-punch"},
    {"RunOnceNotReady",
     [](CommandLine& t) { t.fixture().deleteValue(settings::jobRepetitions("refresh-punch")); },
     runOnce("refresh-punch"), 1, "NOT ready"},
    {"RunOnceErrorLine",
     [](CommandLine& t) {
       t.fixture().addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
       t.fixture().skello().stop();
     },
     runOnce("refresh-punch"), 1, "error line"},
    {"RunOnceUnknownJob", nothing, runOnce("refresh-all"), 2, "unknown job"},
    {"CheckOk", nothing, check("active"), 0, "BS2_QUENDRA OK - service running, 0 punches queued"},
    {"CheckStopped", nothing, check("inactive"), 2, "BS2_QUENDRA CRITICAL - service inactive"},
    {"CheckErrorsToday", [](CommandLine& t) { t.logLine("ERROR on something"); }, check("active"), 1,
     "BS2_QUENDRA WARNING - service running, 0 punches queued, 1 error lines today"},
    {"CheckPunchWaiting",
     [](CommandLine& t) {
       t.fixture().addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
       t.fixture().skello().stop();
       servicecli::runOnce({"refresh-punch"}, std::cout, std::cout);
       fs::remove_all(t.fixture().logFolder());  // the run's own error lines aside
     },
     check("active"), 1, "1 punches queued, the oldest for"},
    {"CheckNoHive",
     [](CommandLine& t) { ::setenv("BS2_QUENDRA_REGISTRY", (t.fixture().home() / "none.db").c_str(), 1); },
     check("active"), 2, "no configuration hive"},
    {"CheckNoSystemd", nothing,
     [](CommandLine&, std::ostream& out, std::ostream& err) {
       return admincli::status({"--check"}, out, err, statusreport::UnitQuery{false, {"systemctl"}});
     },
     3, "BS2_QUENDRA UNKNOWN - service state unknown"},
    {"CheckPerformanceData", nothing, check("active"), 0,
     "| queued=0;;;0 oldest_age=0s;3600;;0 errors_today=0;0;;0 refresh_punch_last_run="},
    {"SecretFromInput", nothing, setFromInput("bs2-password", "s3cret\n"), 0, ""},
    {"ReadMarkNotIso", nothing, set("541_ultim_llegit", "2026-12-01 08:00"), 2, "ISO 8601"},
    {"ReadMarkIso", nothing, set("541_ultim_llegit", "2026-12-01T08:00:00+01:00"), 0, ""},
    {"StartTimeOutOfDay", nothing, set("refresh-punch-timer-periodically-start-time", "1440"), 2,
     "0 to 1439"},
    {"ImportReadMarkNotIso", nothing, import("client-id=x\n541_ultim_llegit=2026-12-01 08:00\n"), 2,
     "in.conf:2:"},
    // Three symbols of the security string: no scrambled form of ours has an odd length.
    {"ImportUnreadableScrambled", nothing,
     [](CommandLine& t, std::ostream& out, std::ostream& err) {
       return import("bs2-password=scrambled:" + TCrypt::SecurityString().substr(0, 3) + "\n")(t, out, err);
     },
     2, "security string"},
};

class CommandLineCases : public CommandLine, public ::testing::WithParamInterface<Case> {};

TEST_P(CommandLineCases, ExitStatusAndOutput) {
  const Case& c = GetParam();
  testsupport::ScopedEnv registry("BS2_QUENDRA_REGISTRY", site.hive().hivePath());
  c.prepare(*this);
  std::ostringstream out;
  const int status = c.command(*this, out, out);
  EXPECT_EQ(status, c.status) << out.str() << site.logText();
  EXPECT_NE(out.str().find(c.shown), std::string::npos) << out.str();
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The secret read from standard input is stored scrambled; a wrong value leaves the earlier one.
TEST_F(CommandLine, ASecretFromStandardInputIsStoredScrambledAndABadValueChangesNothing) {
  std::istringstream in("s3cret\r\n");
  std::ostringstream out, err;
  ASSERT_EQ(admincli::configSet({settings::bs2_password}, in, false, out, err), 0) << err.str();
  const std::string stored = site.getString(settings::bs2_password);
  EXPECT_NE(stored, "s3cret");
  EXPECT_EQ(TCrypt::DecodePWDEx(stored, TCrypt::SecurityString()), "s3cret");

  site.setString("541_ultim_llegit", "2025-01-09T08:00:00+01:00");
  EXPECT_EQ(admincli::configSet({"541_ultim_llegit", "yesterday"}, out, err), 2);
  EXPECT_EQ(site.getString("541_ultim_llegit"), "2025-01-09T08:00:00+01:00");
}

TEST_F(CommandLine, ExportThenImportGivesTheSameFolder) {
  site.setSecret(settings::bs2_password, "s3cret");
  site.setString("541_ultim_llegit", "2025-01-09T08:00:00.000+01:00");
  site.setString(settings::event_type_punches, "'4867','4097'");
  site.setString(settings::help, "a=b: c");
  const std::string folder = appIdentity().config_folder;
  TAPIRegistry::ValueInfo next;  // the scheduler's: left out, as it writes it again
  next.name = settings::jobNext(settings::job_refresh_punch);
  next.kind = TAPIRegistry::ValueKind::Binary;
  next.bytes = std::vector<uint8_t>(8, 1);
  TAPIRegistry::Create(folder, true)->WriteValues({next});
  std::ostringstream listed, out, err;
  ASSERT_EQ(admincli::configList({}, listed, err), 0);
  const std::string file = writeFile("export.conf", "");
  ASSERT_EQ(admincli::configExport({file}, out, err), 0) << err.str();
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms(0600));
  std::ifstream exported(file);
  const std::string text((std::istreambuf_iterator<char>(exported)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("# " + next.name + ": a binary value, left out\n"), std::string::npos) << text;
  EXPECT_NE(text.find("bs2-password=scrambled:"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;

  for (const auto& v : TAPIRegistry::Create(folder, true)->ListValues())
    if (v.kind != TAPIRegistry::ValueKind::Binary) TAPIRegistry::DelValue(folder, v.name);
  ASSERT_EQ(admincli::configImport({file}, out, err), 0) << err.str();
  std::ostringstream again;
  ASSERT_EQ(admincli::configList({}, again, err), 0);
  EXPECT_EQ(again.str(), listed.str());
  EXPECT_EQ(TCrypt::DecodePWDEx(site.getString(settings::bs2_password), TCrypt::SecurityString()), "s3cret");
}

}  // namespace
