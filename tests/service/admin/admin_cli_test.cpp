/*
 * Drives the config commands with argument lists, as a command line would, and compares the exit
 * status, the output and what the registry hive holds afterwards. The tests mostly read the hive
 * back through TAPIRegistry and not through the commands, so a command that reports success
 * without writing is caught. Status 0 is success, 1 means that a value, a file or the hive could
 * not be had, and 2 means that the arguments or the import file's content were refused. The
 * fixture owns a temporary hive, so the stored values of one test do not reach the next.
 */
#include "service/admin/admin_cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "service/admin/status_cmd.h"
#include "service/admin/status_report.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"
#include "support/temp_hive.h"

namespace {

// The folder in the hive that the config commands work on; messages show it below
// SYSTEM\CurrentControlSet\Services.
const std::string kConf = "BS2_Quendra_CONF";

struct CliResult {
  int status;
  std::string out;
  std::string err;
};

class AdminCliTest : public ::testing::Test {
 protected:
  // Keeps the two streams apart, so a test can tell a printed value from a message.
  CliResult config(const admincli::Args& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = admincli::config(args, out, err);
    return {status, out.str(), err.str()};
  }

  // Binary mode and a string with its own length let NUL bytes and carriage returns reach the file
  // unchanged. The stream is a temporary, closed at the end of its statement, so the file is
  // complete when the path is returned.
  std::string writeFile(const std::string& name, const std::string& content) {
    const std::string path = (hive_.folder() / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Every byte of the hive's files (database, WAL and shared memory).
  std::string hiveBytes() {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(hive_.folder())) {
      // The prefix also takes in registry.db-wal and registry.db-shm: a fresh write may so far be
      // in the log alone, and a search of the main file would miss it.
      if (entry.path().filename().string().rfind("registry.db", 0) != 0) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  // With true the folder can be opened before anything is stored, and the list is then empty. With
  // false a missing folder throws RegistryOpenError.
  std::vector<TAPIRegistry::ValueInfo> stored() { return TAPIRegistry::Create(kConf, true)->ListValues(); }

  testsupport::TempHive hive_;
};

TEST_F(AdminCliTest, SetThenGetPrintsTheValue) {
  EXPECT_EQ(config({"set", "bs2-userid", "admin"}).status, 0);
  const CliResult get = config({"get", "bs2-userid"});
  EXPECT_EQ(get.status, 0);
  EXPECT_EQ(get.out, "admin\n");
  EXPECT_EQ(TAPIRegistry::GetString(kConf, settings::bs2_userid), "admin");
  // Value names are matched without regard to case.
  EXPECT_EQ(config({"get", "BS2-USERID"}).out, "admin\n");
}

TEST_F(AdminCliTest, SecretsAreStoredScrambledInANewFormEachTime) {
  const std::string password = "Cl3ar-Text-Pa55";
  ASSERT_EQ(config({"set", "bs2-password", password, "--type", "secret"}).status, 0);
  const std::string first = TAPIRegistry::GetString(kConf, settings::bs2_password);
  ASSERT_EQ(config({"set", "bs2-password", password, "--type=secret"}).status, 0);
  // The same password is stored as two different texts, so equal secrets cannot be recognised by
  // comparing stored values. A test must decode before it compares.
  const std::string second = TAPIRegistry::GetString(kConf, settings::bs2_password);
  EXPECT_NE(first, second);
  EXPECT_EQ(TCrypt::DecodePWDEx(second, TCrypt::SecurityString()), password);
  EXPECT_EQ(hiveBytes().find(password), std::string::npos) << "the clear text reached the hive file";

  const CliResult get = config({"get", "bs2-password"});
  // get prints the stored, scrambled text and never the clear one; list holds back even that and
  // shows a fixed word.
  EXPECT_EQ(get.out, second + "\n");
  const CliResult list = config({"list"});
  EXPECT_NE(list.out.find("bs2-password\tsecret\t<scrambled>\n"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find(second), std::string::npos);
}

TEST_F(AdminCliTest, AScrambledValueIsScrambledWithoutTypeAndRefusedAsText) {
  // No type is given here: the settings index knows the name as a secret, so the value is
  // scrambled all the same.
  ASSERT_EQ(config({"set", settings::skelloApiKey(2), "key-value"}).status, 0);
  const std::string stored_key = TAPIRegistry::GetString(kConf, settings::skelloApiKey(2));
  EXPECT_NE(stored_key, "key-value");
  EXPECT_EQ(TCrypt::Unscramble(stored_key), "key-value");

  const CliResult refused = config({"set", "bs2-password", "clear", "--type", "text"});
  EXPECT_EQ(refused.status, 2);
  // The message must not repeat the refused value, or a mistyped command would put the password on
  // the screen or in a log.
  EXPECT_EQ(refused.err.find("clear"), std::string::npos) << refused.err;
  EXPECT_EQ(TAPIRegistry::GetString(kConf, settings::bs2_password), "");
}

TEST_F(AdminCliTest, IntegersAndBooleans) {
  // The value begins with a dash but stands where a value is expected, so it is not taken for an
  // option.
  EXPECT_EQ(config({"set", "Left", "-42", "--type", "integer"}).status, 0);
  EXPECT_EQ(TAPIRegistry::GetInteger(kConf, settings::Left), -42);
  EXPECT_EQ(config({"get", "Left"}).out, "-42\n");
  EXPECT_EQ(config({"set", "CB_autodefine_in", "true"}).status, 0);  // type from the index
  // A boolean is stored as the integer 0 or 1, which is why the same name also accepts --type
  // integer below.
  EXPECT_EQ(TAPIRegistry::GetInteger(kConf, settings::CB_autodefine_in), 1);
  EXPECT_EQ(config({"set", "CB_autodefine_in", "0", "--type", "integer"}).status, 0);  // same stored type
  EXPECT_FALSE(TAPIRegistry::GetBoolExcept(kConf, settings::CB_autodefine_in));
  EXPECT_EQ(config({"set", "own-number", "7", "--type", "integer"}).status, 2);  // not in the index: a typo?
  EXPECT_EQ(config({"set", "own-number", "7", "--type", "integer", "--force"}).status, 0);  // meant
  EXPECT_EQ(TAPIRegistry::GetInteger(kConf, "own-number"), 7);

  const CliResult list = config({"list"});
  // The value was last set as an integer, yet it is listed as boolean: the type shown comes from
  // the index, not from the last command.
  EXPECT_NE(list.out.find("CB_autodefine_in\tboolean\t0\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Left\tinteger\t-42\n"), std::string::npos) << list.out;
}

// Each bad command line: exit 2, one line on err, nothing written.
TEST_F(AdminCliTest, BadCommandLinesChangeNothing) {
  // One value is stored first, so the end of the test can show both that nothing was added and
  // that the old value is unchanged.
  ASSERT_EQ(config({"set", "Left", "5", "--type", "integer"}).status, 0);
  const admincli::Args cases[] = {
      {},
      {"bogus"},
      {"get"},
      {"get", "a", "b"},
      {"list", "extra"},
      {"delete"},
      {"import"},
      {"set", "a", "b", "c"},
      {"set", "a", "b", "--type"},
      {"set", "a", "b", "--type", "float"},
      {"set", "a", "b", "--colour", "red"},
      {"set", "Left", "five", "--type", "integer"},
      {"set", "Left", "99999999999", "--type", "integer"},
      {"set", "Left", "1", "--type", "text"},
      {"set", "CB_autodefine_in", "maybe"},
      {"set", "refresh-punch-timer-periodically-next", "00"},
      {"set", "", "x"},
  };
  // Most rows have a wrong number of words or a bad option. The rest fail on the value:
  // 99999999999 does not fit in 32 bits, Left is an integer and not text, and a job's next run is
  // binary, which set does not take.
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const CliResult run = config(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_FALSE(run.err.empty());
    // Exactly one line break means one message, which a script can read as a single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  const auto values = stored();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].integer, 5);
}

TEST_F(AdminCliTest, AnUnknownTypeIsNamed) {
  const CliResult run = config({"set", "a", "b", "--type", "float"});
  EXPECT_NE(run.err.find("unknown type \"float\""), std::string::npos) << run.err;
}

TEST_F(AdminCliTest, OptionsEndAtDoubleDash) {
  // After the double dash, --type is an ordinary value. Without it, set would read the word as an
  // option that lacks its argument and refuse the command.
  EXPECT_EQ(config({"set", "--", "E_send_email_on_clock_not_sent", "--type"}).status, 0);
  EXPECT_EQ(TAPIRegistry::GetString(kConf, settings::E_send_email_on_clock_not_sent), "--type");
}

TEST_F(AdminCliTest, DeleteAndGetOfAMissingValue) {
  ASSERT_EQ(config({"set", "language", "CAT"}).status, 0);
  // The value was set in lower case and is deleted in upper case, so delete ignores case as get
  // does.
  EXPECT_EQ(config({"delete", "LANGUAGE"}).status, 0);
  const CliResult get = config({"get", "language"});
  EXPECT_EQ(get.status, 1);
  EXPECT_NE(get.err.find("no value language"), std::string::npos) << get.err;
  const CliResult del = config({"delete", "language"});
  EXPECT_EQ(del.status, 1);  // a missing value is said so
  EXPECT_NE(
      del.err.find("no value language in SYSTEM\\CurrentControlSet\\Services\\BS2_Quendra_CONF; nothing "
                   "was deleted"),
      std::string::npos)
      << del.err;
}

// Input from the command line or an import file that must be refused clearly, never crash, and change
// nothing: one row per case.
TEST_F(AdminCliTest, HostileInputIsRefusedWithItsReasonAndChangesNothing) {
  ASSERT_EQ(config({"set", "language", "CAT"}).status, 0);
  const std::string long_name(50000, 'n');
  // The longest name that is accepted. At this length get does look for the value and reports it
  // missing with status 1, while 50000 characters are refused with status 2.
  const std::string limit_name(16383, 'n');
  struct Case {
    const char* name;
    admincli::Args args;
    int status;
    std::string err;  // part of the error output
  };
  const Case cases[] = {
      {"set, a 50 000-character name", {"set", long_name, "x"}, 2, "the value name has 50000 characters"},
      {"get, a 50 000-character name", {"get", long_name}, 2, "at most 16383 are allowed"},
      {"delete, a 50 000-character name", {"delete", long_name}, 2, "at most 16383 are allowed"},
      {"get, a name at the limit", {"get", limit_name}, 1, "no value nnnn"},
      {"import, a NUL byte",
       {"import", writeFile("nul.conf", std::string("language=ENG\nhelp=a\0b\n", 22))},
       2,
       "nul.conf:2: a NUL byte at column 7\nBS2_Quendra: "},
      {"import, Latin-1 bytes",
       {"import", writeFile("latin1.conf", "# ok\nlanguage=ENG\nbs2-userid=Jos\xe9\n")},
       2,
       "latin1.conf:3: bytes that are not UTF-8 at column 15\nBS2_Quendra: "},
      {"import, a name over the limit",
       {"import", writeFile("long.conf", long_name + "=1\n")},
       2,
       "long.conf:1: the value name has 50000 characters"},
      {"delete, a missing name", {"delete", "no-such-value"}, 1, "no value no-such-value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult run = config(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err.substr(0, 300);
    // A name of 50000 characters must not be repeated in full, so the message stays short whatever
    // the input.
    EXPECT_LT(run.err.size(), 400u);
  }
  // Nothing changed, and a listing still works (it runs the index lookup for every stored name).
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].text, "CAT");
  EXPECT_EQ(config({"list"}).out, "language\ttext\tCAT\n");
}

// config get, config list and status only read: they create no hive, no folder, and read a hive that is
// not theirs to write.
TEST_F(AdminCliTest, ReadOnlyCommandsCreateNothing) {
  namespace fs = std::filesystem;
  const fs::path missing = hive_.folder() / "nowhere";
  {
    // The hive's path lies in a folder that does not exist, so a command that opened the hive for
    // writing would have to create the folder and be noticed.
    testsupport::ScopedEnv env("BS2_QUENDRA_REGISTRY", (missing / "registry.db").string());
    for (const admincli::Args& args : {admincli::Args{"list"}, admincli::Args{"get", "language"}}) {
      SCOPED_TRACE(args[0]);
      const CliResult run = config(args);
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find("Error opening \\SYSTEM\\CurrentControlSet\\Services\\BS2_Quendra_CONF"),
                std::string::npos)
          << run.err;
    }
    std::ostringstream out, err;
    // The status returned is not looked at, since only the absence of side effects counts here.
    // The false keeps systemd out of the test.
    admincli::status({}, out, err, statusreport::UnitQuery{false, {}});
    EXPECT_FALSE(fs::exists(missing)) << "a read-only command created the hive's folder";
  }
  // A hive with another folder only: the configuration folder is not created.
  TAPIRegistry::SetString("BS2_Quendra_Service", "Description", "x");
  // The hive exists now but the configuration folder does not. get has to fail without adding it,
  // and the throw below proves that it is still missing.
  EXPECT_EQ(config({"get", "language"}).status, 1);
  EXPECT_THROW(TAPIRegistry::Create(kConf, false), RegistryOpenError);
}

TEST_F(AdminCliTest, ListShowsEveryValueOneLineEach) {
  // The value holds a line break and a tab, the two characters that separate rows and columns in
  // the listing. Both are shown as escapes, so one value stays one row with three columns; binary
  // data is shown as hex digits.
  TAPIRegistry::SetString(kConf, settings::help, "[\n{\"a\":1}\t]");
  TAPIRegistry::Create(kConf, true)
      ->WriteBinary(settings::jobNext(settings::job_refresh_users), {0x01, 0xab});
  TAPIRegistry::SetString("BS2_Quendra_Service", "Description", "other folder");
  const CliResult list = config({"list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out,
            "help\ttext\t[\\n{\"a\":1}\\t]\n"
            "refresh-users-timer-periodically-next\tbinary\t01ab\n");
}

TEST_F(AdminCliTest, ImportWritesEveryLineWithItsType) {
  // Blank lines and comments are skipped, also when indented, and the spaces around the equals
  // sign and the carriage return are dropped. A known word before a colon, such as secret: or
  // integer:, sets the type; the colon in https: is part of the value.
  const std::string file = writeFile("install.conf",
                                     "# installation values\n"
                                     "\n"
                                     "client-id = ACME-0042\r\n"
                                     "vendor-service-url=https://vendor.example/api/v1\n"
                                     "vendor-service-password=secret:0123abcd\n"
                                     "   # indented comment\n"
                                     "CB_delete_user_if_terminated_date=integer:2\n"
                                     "CB_autodefine_out=boolean:true\n"
                                     "E_autodefine_in_worktime_hours=text:12\n"
                                     "event_type_punches=\"4867\",\"4868\"\n");
  const CliResult run = config({"import", file});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Imported 7 values from " + file + "\n");
  EXPECT_EQ(TAPIRegistry::GetString(kConf, settings::client_id), "ACME-0042");
  EXPECT_EQ(TAPIRegistry::GetString(kConf, settings::vendor_service_url), "https://vendor.example/api/v1");
  // The type word is removed before scrambling, so only the part after secret: comes back.
  EXPECT_EQ(TCrypt::Unscramble(TAPIRegistry::GetString(kConf, settings::vendor_service_password)),
            "0123abcd");
  EXPECT_EQ(hiveBytes().find("0123abcd"), std::string::npos);
  EXPECT_EQ(TAPIRegistry::GetInteger(kConf, settings::CB_delete_user_if_terminated_date), 2);
  EXPECT_TRUE(TAPIRegistry::GetBoolExcept(kConf, settings::CB_autodefine_out));
  EXPECT_EQ(TAPIRegistry::GetString(kConf, settings::E_autodefine_in_worktime_hours), "12");
  EXPECT_EQ(TAPIRegistry::GetString(kConf, settings::event_type_punches), "\"4867\",\"4868\"");
}

struct BadImport {
  const char* content;
  int line;
};

TEST_F(AdminCliTest, ABadImportLineIsReportedAndNothingIsWritten) {
  const BadImport cases[] = {
      {"client-id=a\nno equals sign here\n", 2},
      {"client-id=a\n\n# c\nLeft=integer:12x\n", 4},
      {"=value\n", 1},
      {"client-id=a\nCB_autodefine_in=boolean:perhaps\nversion=1\n", 2},
      {"bs2-password=text:clear\n", 1},
      {"client-id=a\nTop=99999999999\n", 2},
  };
  // Several files have a good client-id line before the bad one. Were lines stored as they are
  // read, that value would show up in stored(), so an import must write all of its values or none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string file = writeFile("bad.conf", c.content);
    const CliResult run = config({"import", file});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(file + ":" + std::to_string(c.line) + ":"), std::string::npos) << run.err;
    EXPECT_TRUE(stored().empty());
  }
}

TEST_F(AdminCliTest, AnImportFileThatCannotBeReadIsAFailure) {
  // The command line itself is right, so this is a failure with status 1 and not a refusal with 2.
  const CliResult run = config({"import", (hive_.folder() / "missing.conf").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot read"), std::string::npos) << run.err;
}

TEST_F(AdminCliTest, AHiveThatIsNotADatabaseGivesTheOpeningErrorAndStaysAsItWas) {
  const std::string bad = writeFile("bad.db", "just some text\n");
  testsupport::ScopedEnv env("BS2_QUENDRA_REGISTRY", bad);
  // Two commands that read and two that write, because the two kinds open the hive differently but
  // must fail with the same message.
  const admincli::Args commands[] = {{"list"}, {"get", "a"}, {"set", "language", "b"}, {"delete", "a"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const CliResult run = config(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind(
                  "BS2_Quendra: Error opening \\SYSTEM\\CurrentControlSet\\Services\\BS2_Quendra_CONF", 0),
              0u)
        << run.err;
    EXPECT_NE(run.err.find("not a database"), std::string::npos) << run.err;
  }
  std::ifstream in(bad);
  // A command that set up a new database over the file would destroy something that may not be a
  // hive at all, so the content has to be the same afterwards.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "just some text\n");
}

TEST_F(AdminCliTest, AHiveFolderThatCannotBeCreatedIsAFailure) {
  // A plain file stands where a folder is needed. That makes the creation fail for root too, which
  // taking away permissions would not.
  const std::string blocker = writeFile("plain", "x");
  testsupport::ScopedEnv env("BS2_QUENDRA_REGISTRY", blocker + "/sub/registry.db");
  const CliResult run = config({"set", "language", "b"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Error opening"), std::string::npos) << run.err;
}

TEST_F(AdminCliTest, AnUnusableSecurityFileStopsSecretsAndWritesNothing) {
  // A folder at the file's path cannot be read as a file even by root, so the test does not depend
  // on the user who runs it.
  std::filesystem::create_directory(hive_.securityFilePath());  // unreadable as a file
  CliResult run = config({"set", "bs2-password", "pw", "--type", "secret"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(hive_.securityFilePath()), std::string::npos) << run.err;
  std::filesystem::remove(hive_.securityFilePath());
  writeFile("security-string", "too-short\n");
  // This time the file can be read but its content is too short. client-id comes first and needs
  // no scrambling, yet it must not be stored either: the failed secret stops the whole import.
  run = config({"import", writeFile("s.conf", "client-id=a\nbs2-password=secret:pw\n")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(stored().empty());
}

TEST_F(AdminCliTest, NotAvailableYetIsAClearFailure) {
  std::ostringstream err;
  EXPECT_EQ(admincli::notAvailableYet("status", err), 1);
  EXPECT_EQ(err.str(), "BS2_Quendra: status is not available yet in this build\n");
}

}  // namespace
