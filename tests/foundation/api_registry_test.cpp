#include "shared/foundation/api_registry.h"

#include <gtest/gtest.h>

#include "support/temp_hive.h"

namespace {

const std::string kFolder = "BS2_Quendra_CONF";

class RegistryTest : public ::testing::Test {
 protected:
  testsupport::TempHive hive_;
};

TEST_F(RegistryTest, MissingTextReadsEmptyAndLeavesTheFolderBehind) {
  EXPECT_EQ(TAPIRegistry::GetString(kFolder, "never-written"), "");
  EXPECT_NO_THROW(TAPIRegistry::Create(kFolder, false));
  EXPECT_THROW(TAPIRegistry::Create("Other_Folder", false), RegistryOpenError);
}

TEST_F(RegistryTest, MissingBooleanIsFalseButRaisesThroughGetBoolExcept) {
  EXPECT_FALSE(TAPIRegistry::GetBool(kFolder, "CB_autodefine_in"));
  EXPECT_THROW(TAPIRegistry::GetBoolExcept(kFolder, "CB_autodefine_in"), std::runtime_error);
}

TEST_F(RegistryTest, SetBoolTrueReadsBackAsIntegerOne) {
  TAPIRegistry::SetBool(kFolder, "CB_autodefine_out", true);
  EXPECT_EQ(TAPIRegistry::GetInteger(kFolder, "CB_autodefine_out"), 1);
  TAPIRegistry::SetBool(kFolder, "CB_autodefine_out", false);
  EXPECT_EQ(TAPIRegistry::GetInteger(kFolder, "CB_autodefine_out"), 0);
}

TEST_F(RegistryTest, MissingIntegerNamesTheValueInTheMessage) {
  try {
    TAPIRegistry::GetInteger(kFolder, "Top");
    FAIL() << "GetInteger on a missing value must raise";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "\"Top\" integer don't exists.");
  }
}

TEST_F(RegistryTest, NamesCompareCaseInsensitively) {
  TAPIRegistry::SetString(kFolder, "bs2-UserId", "admin");
  EXPECT_EQ(TAPIRegistry::GetString(kFolder, "BS2-USERID"), "admin");
  EXPECT_EQ(TAPIRegistry::GetString("bs2_quendra_conf", "bs2-userid"), "admin");
}

TEST(AddJSONEscapeCodes, DoublesBackslashesBeforeEscapingQuotes) {
  EXPECT_EQ(TAPIRegistry::AddJSONEscapeCodes("a\\\"b\\"), "a\\\\\\\"b\\\\");
}

}  // namespace
