/*
 * Runs the registry-style settings store against temporary hives, both through its one-shot static
 * calls and through instances from Create and OpenReadOnly. The tests pin what a read gives when a
 * value is absent or has another type, what gets created as a side effect, and how errors are
 * worded. Tests that need a different hive file point BS2_QUENDRA_REGISTRY at it for the length of
 * a block or test, and the calls inside then use that file.
 */
#include "shared/foundation/api_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/config_hive.h"
#include "support/temp_hive.h"

namespace {

const std::string kFolder = "BS2_Quendra_CONF";

class RegistryTest : public ::testing::Test {
 protected:
  testsupport::TempHive hive_;
};

// Returns the what() text of a raised std::exception, or a marker text if the action returns
// normally, so a missing exception turns up as an ordinary text mismatch. Exceptions of other
// types pass through to the test.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// The order carries the test: Create with false throws at first, the text read then makes the
// folder as a side effect, and the same Create call succeeds on a folder with no values.
TEST_F(RegistryTest, MissingTextReadsEmptyAndLeavesAnEmptyFolderBehind) {
  EXPECT_THROW(TAPIRegistry::Create(kFolder, false), RegistryOpenError);
  EXPECT_EQ(TAPIRegistry::GetString(kFolder, "never-written"), "");
  const auto key = TAPIRegistry::Create(kFolder, false);
  EXPECT_TRUE(key->ListValues().empty());
  EXPECT_EQ(key->folderPath(), "SYSTEM\\CurrentControlSet\\Services\\BS2_Quendra_CONF");
}

TEST_F(RegistryTest, OpeningAMissingFolderWithoutCreatingItNamesTheFolder) {
  EXPECT_EQ(messageOf([] { TAPIRegistry::Create("Nowhere", false); }),
            "Error opening \\SYSTEM\\CurrentControlSet\\Services\\Nowhere");
}

// GetBool cannot tell an absent value from a stored false; GetBoolExcept is the call that can.
TEST_F(RegistryTest, MissingBooleanIsFalseButRaisesThroughGetBoolExcept) {
  EXPECT_FALSE(TAPIRegistry::GetBool(kFolder, "CB_autodefine_in"));
  EXPECT_THROW(TAPIRegistry::GetBoolExcept(kFolder, "CB_autodefine_in"), std::runtime_error);
}

TEST_F(RegistryTest, SetBoolTrueReadsBackAsIntegerOne) {
  TAPIRegistry::SetBool(kFolder, "CB_autodefine_out", true);
  EXPECT_EQ(TAPIRegistry::GetInteger(kFolder, "CB_autodefine_out"), 1);
  EXPECT_TRUE(TAPIRegistry::GetBoolExcept(kFolder, "CB_autodefine_out"));
  TAPIRegistry::SetBool(kFolder, "CB_autodefine_out", false);
  EXPECT_EQ(TAPIRegistry::GetInteger(kFolder, "CB_autodefine_out"), 0);
  TAPIRegistry::SetInteger(kFolder, "CB_autodefine_out", -5);  // any integer but 0 is true
  EXPECT_TRUE(TAPIRegistry::GetBool(kFolder, "CB_autodefine_out"));
}

TEST_F(RegistryTest, IntegersRoundTripOver32Bits) {
  for (const int32_t v : {0, 1, -1, INT32_MAX, INT32_MIN}) {
    // The write uses "Width" and the read "width", so each pass also needs names to match without
    // regard to case.
    TAPIRegistry::SetInteger(kFolder, "Width", v);
    EXPECT_EQ(TAPIRegistry::GetInteger(kFolder, "width"), v);
  }
}

TEST_F(RegistryTest, MissingIntegerNamesTheValueInTheMessage) {
  EXPECT_EQ(messageOf([] { TAPIRegistry::GetInteger(kFolder, "Top"); }), "\"Top\" integer don't exists.");
}

// Each read against a value stored with another type.
TEST_F(RegistryTest, WrongTypeReads) {
  TAPIRegistry::SetString(kFolder, "text", "12");
  TAPIRegistry::SetInteger(kFolder, "number", 12);
  const auto key = TAPIRegistry::Create(kFolder, true);
  key->WriteBinary("bytes", {1, 2});

  // The text "12" is not converted to a number: a value of another type is reported as if it were
  // absent.
  EXPECT_EQ(messageOf([] { TAPIRegistry::GetInteger(kFolder, "text"); }), "\"text\" integer don't exists.");
  EXPECT_FALSE(TAPIRegistry::GetBool(kFolder, "text"));
  EXPECT_THROW(TAPIRegistry::GetBoolExcept(kFolder, "text"), std::runtime_error);
  // The marker text of messageOf lacks the quoted name, so this also fails if nothing is raised.
  EXPECT_NE(messageOf([] { TAPIRegistry::GetString(kFolder, "number"); }).find("\"number\""),
            std::string::npos);
  EXPECT_THROW(key->ReadBinary("number"), std::runtime_error);
  EXPECT_THROW(key->ReadBinary("missing"), std::runtime_error);
  EXPECT_THROW(key->ReadString("bytes"), std::runtime_error);
  EXPECT_EQ(key->ReadBinary("bytes"), (std::vector<uint8_t>{1, 2}));
}

TEST_F(RegistryTest, NamesCompareCaseInsensitively) {
  TAPIRegistry::SetString(kFolder, "bs2-UserId", "admin");
  EXPECT_EQ(TAPIRegistry::GetString(kFolder, "BS2-USERID"), "admin");
  EXPECT_EQ(TAPIRegistry::GetString("bs2_quendra_conf", "bs2-userid"), "admin");
}

TEST_F(RegistryTest, DelValueOfAMissingValueIsNoError) {
  TAPIRegistry::SetString(kFolder, "x", "1");
  TAPIRegistry::DelValue(kFolder, "X");
  // Opening without creating shows that the folder outlives its last value.
  EXPECT_FALSE(TAPIRegistry::Create(kFolder, false)->ValueExists("x"));
  EXPECT_NO_THROW(TAPIRegistry::DelValue(kFolder, "x"));
}

TEST_F(RegistryTest, TheServiceKeyIsAFolderOfItsOwn) {
  TAPIRegistry::SetString("BS2_Quendra_Service", "Description", "SKELLO To Biostar2 - V.1.1.03");
  EXPECT_EQ(TAPIRegistry::GetString("BS2_Quendra_Service", "Description"), "SKELLO To Biostar2 - V.1.1.03");
  EXPECT_EQ(TAPIRegistry::GetString(kFolder, "Description"), "");
}

TEST_F(RegistryTest, InstanceWritesAndListing) {
  auto key = TAPIRegistry::Create(kFolder, true);
  key->WriteValues({{"b", TAPIRegistry::ValueKind::Integer, "", 7, {}},
                    {"a", TAPIRegistry::ValueKind::Text, "x", 0, {}},
                    {"c", TAPIRegistry::ValueKind::Binary, "", 0, {9}}});
  key->WriteBool("d", true);
  const auto all = key->ListValues();
  ASSERT_EQ(all.size(), 4u);
  // The values were written as b, a, c, d and are listed by name, so index 1 is b with 7 and index
  // 3 is d, whose true is stored as 1.
  EXPECT_EQ(all[0].name, "a");
  EXPECT_EQ(all[0].kind, TAPIRegistry::ValueKind::Text);
  EXPECT_EQ(all[1].integer, 7);
  EXPECT_EQ(all[2].bytes, std::vector<uint8_t>{9});
  EXPECT_EQ(all[3].integer, 1);
  // A second instance on the same folder sees the writes at once.
  EXPECT_TRUE(TAPIRegistry::Create(kFolder, false)->ReadBool("d"));
}

TEST_F(RegistryTest, AHiveThatCannotBeOpenedFailsEveryAccessWithTheFolderName) {
  const std::string bad = (hive_.folder() / "not-a-db").string();
  { std::ofstream(bad) << "plain text\n"; }
  testsupport::ScopedEnv env("BS2_QUENDRA_REGISTRY", bad);
  // The store's own reason follows the folder name.
  const std::string expected = "Error opening \\SYSTEM\\CurrentControlSet\\Services\\BS2_Quendra_CONF: ";
  const std::function<void()> accesses[] = {
      [] { TAPIRegistry::GetString(kFolder, "a"); }, [] { TAPIRegistry::SetString(kFolder, "a", "b"); },
      [] { TAPIRegistry::GetInteger(kFolder, "a"); }, [] { TAPIRegistry::GetBool(kFolder, "a"); },
      [] { TAPIRegistry::DelValue(kFolder, "a"); }};
  for (const auto& access : accesses) {
    const std::string message = messageOf(access);
    // rfind with start 0 can match at the beginning alone, which makes this a prefix check.
    EXPECT_EQ(message.rfind(expected, 0), 0u) << message;
    EXPECT_NE(message.find("not a database"), std::string::npos) << message;
  }
  try {
    TAPIRegistry::Create(kFolder, true);
  } catch (const RegistryOpenError& e) {
    EXPECT_NE(e.cause().find("not a database"), std::string::npos) << e.cause();
  }
}

TEST_F(RegistryTest, AReadOnlyOpenCreatesNothingAndRefusesWrites) {
  namespace fs = std::filesystem;
  const fs::path hive_file = hive_.hivePath();
  // No hive at all: nothing is created, not even the hive's folder.
  {
    testsupport::ScopedEnv env("BS2_QUENDRA_REGISTRY", (hive_.folder() / "none" / "registry.db").string());
    EXPECT_THROW(TAPIRegistry::OpenReadOnly(kFolder), RegistryOpenError);
    EXPECT_FALSE(fs::exists(hive_.folder() / "none"));
  }
  // The override has ended, so this is the fixture's own hive, which no call has written yet.
  EXPECT_THROW(TAPIRegistry::OpenReadOnly(kFolder), RegistryOpenError);
  EXPECT_FALSE(fs::exists(hive_file));

  // A hive without the folder: the folder is not created.
  TAPIRegistry::SetString("Other", "x", "1");
  EXPECT_THROW(TAPIRegistry::OpenReadOnly(kFolder), RegistryOpenError);
  // Still missing, so the failed read-only open did not add the folder. This has to run before the
  // SetString into kFolder below, which does add it.
  EXPECT_THROW(TAPIRegistry::Create(kFolder, false), RegistryOpenError);

  TAPIRegistry::SetString(kFolder, "a", "b");
  const auto key = TAPIRegistry::OpenReadOnly(kFolder);
  EXPECT_EQ(key->ReadString("a"), "b");
  EXPECT_THROW(key->WriteString("a", "changed"), std::exception);
  EXPECT_EQ(TAPIRegistry::GetString(kFolder, "a"), "b");
}

TEST_F(RegistryTest, AReadOnlyOpenReadsAHiveWhoseFolderItCannotWrite) {
  const std::filesystem::path folder = hive_.folder() / "closed";
  std::filesystem::create_directory(folder);
  const std::string file = (folder / "registry.db").string();
  {
    // The block closes the writer before the read-only opens start. ConfigHive takes the full
    // folder path, where TAPIRegistry takes the short name.
    ConfigHive writer(file);
    ConfigHive::Value value;
    value.name = "a";
    value.text = "b";
    writer.put("SYSTEM\\CurrentControlSet\\Services\\" + kFolder, value);
  }
  testsupport::ScopedEnv env("BS2_QUENDRA_REGISTRY", file);
  // SQLite cannot create its shared-memory file beside the hive (here a folder stands in its way).
  std::filesystem::create_directory(file + "-shm");
  EXPECT_EQ(TAPIRegistry::OpenReadOnly(kFolder)->ReadString("a"), "b");
  std::filesystem::remove(file + "-shm");
  if (::geteuid() != 0) {  // root may write anything
    ::chmod(file.c_str(), 0400);
    ::chmod(folder.c_str(), 0500);
    // With the file at 0400 and its folder at 0500, the process can neither write the hive nor
    // create files beside it. The folder gets its write permission back afterwards, because
    // deleting what is in it needs that.
    EXPECT_EQ(TAPIRegistry::OpenReadOnly(kFolder)->ReadString("a"), "b");
    ::chmod(folder.c_str(), 0700);
  }
}

// Backslashes have to be doubled first. In the other order a lone quote would become \" and then
// \\", where the doubled backslash no longer escapes the quote and the JSON string ends there.
TEST(AddJSONEscapeCodes, DoublesBackslashesBeforeEscapingQuotes) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\\\"b\\", "a\\\\\\\"b\\\\"},  // a \ " b \  ->  a \\ \" b \\ (the added backslash is not doubled)
      {"plain", "plain"},
      {"", ""},
      {"\"\"", "\\\"\\\""},
      {"C:\\logs\\", "C:\\\\logs\\\\"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TAPIRegistry::AddJSONEscapeCodes(in), out) << in;
}

}  // namespace
