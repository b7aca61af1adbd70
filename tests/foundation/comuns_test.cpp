/*
 * Checks the status text that Info builds from stored settings, and how ClientId holds on to its
 * result. The tests write settings into the folder named by the process identity, so the fixture
 * sets the identity before anything is stored. Stored texts go into the result without escaping,
 * and a failed read turns the whole result into an error object.
 */
#include "shared/foundation/comuns.h"

#include <gtest/gtest.h>

#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "support/temp_hive.h"

namespace {

class ComunsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitServiceAppIdentity(); }
  static void set(const std::string& name, const std::string& value) {
    TAPIRegistry::SetString(appIdentity().config_folder, name, value);
  }

  testsupport::TempHive hive;
  // A new object per test, so a client id remembered in one test cannot reach the next. Declared
  // after the hive, it is destroyed before it.
  TDM_Comuns comuns;
};

// The two counts that govern lists fall back to 0, while num_ta_devices and skello_users leave
// their places blank.
TEST_F(ComunsTest, AllFiguresAbsentGiveTheTextWithEmptyPlaces) {
  EXPECT_EQ(comuns.Info(),
            "{ \"version\":\"V.1.1.03\",\"biostar_version\":\"\",\"num_ta_devices\":,\"num_devices\":0,"
            "\"devices\":[],\"num_accounts\":0,\"accounts\":[],\"skello_users\":}");
}

TEST_F(ComunsTest, FiguresAreInsertedAsTheyAre) {
  set(settings::info_biostar_version, "2.9.4");
  set(settings::info_num_ta_devices, "1");
  set(settings::info_skello_users, "37");
  set(settings::info_num_devices, "2");
  set(settings::infoNumDevicesOf(1), R"({"id":"1"})");
  set(settings::infoNumDevicesOf(2), R"({"id":"2"})");
  set(settings::info_num_accounts, "1");
  set(settings::infoNumAccountsOf(1), R"({"name":"Shop "A"","7"})");
  EXPECT_EQ(comuns.Info(),
            "{ \"version\":\"V.1.1.03\",\"biostar_version\":\"2.9.4\",\"num_ta_devices\":1,\"num_devices\":2,"
            "\"devices\":[{\"id\":\"1\"},{\"id\":\"2\"}],\"num_accounts\":1,"
            "\"accounts\":[{\"name\":\"Shop \"A\"\",\"7\"}],\"skello_users\":37}");
}

struct ListCase {
  const char* name;
  std::string count;                                // info_num_devices
  std::vector<std::pair<int, std::string>> values;  // info_num_devices_<i>
  std::string num_devices;
  std::string devices;
};

// ComunsTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ComunsDeviceList : public ComunsTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ComunsDeviceList, BuildsTheDeviceList) {
  const auto& c = GetParam();
  set(settings::info_num_devices, c.count);
  for (const auto& [i, v] : c.values) set(settings::infoNumDevicesOf(i), v);
  const auto info = comuns.Info();
  // Including the key that follows the list makes the match cover the whole list, not just its
  // beginning.
  EXPECT_NE(
      info.find(",\"num_devices\":" + c.num_devices + ",\"devices\":" + c.devices + ",\"num_accounts\""),
      std::string::npos)
      << info;
}

// A comma is placed only once the list has text. With 1 and 3 present, the absent 2 leaves an
// empty place, [{a},,{c}]; with 1 absent, the list starts directly at {b}. A count that is not a
// number works as 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComunsDeviceList,
    ::testing::Values(ListCase{"TwoPresent", "2", {{1, "{a}"}, {2, "{b}"}}, "2", "[{a},{b}]"},
                      ListCase{"MiddleAbsent", "3", {{1, "{a}"}, {3, "{c}"}}, "3", "[{a},,{c}]"},
                      ListCase{"FirstAbsent", "2", {{2, "{b}"}}, "2", "[{b}]"},
                      ListCase{"NotANumber", "abc", {{1, "{a}"}}, "0", "[]"},
                      ListCase{"MoreValuesThanCounted", "1", {{1, "{a}"}, {2, "{b}"}}, "1", "[{a}]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComunsTest, AccountListIsEmptyWithoutAccountValues) {
  set(settings::info_num_accounts, "3");
  const auto info = comuns.Info();
  EXPECT_NE(info.find(",\"num_accounts\":3,\"accounts\":[],"), std::string::npos) << info;
}

TEST_F(ComunsTest, CountStoredAsIntegerValueIsRead) {
  TAPIRegistry::SetInteger(appIdentity().config_folder, settings::info_num_devices, 1);
  set(settings::infoNumDevicesOf(1), "{a}");
  EXPECT_NE(comuns.Info().find(",\"num_devices\":1,\"devices\":[{a}],"), std::string::npos);
}

TEST_F(ComunsTest, AReadFailureGivesTheErrorObject) {
  // A text read of an integer value raises, which makes this a simple way to force a failure
  // inside Info.
  TAPIRegistry::SetInteger(appIdentity().config_folder, settings::info_biostar_version, 5);
  const auto info = comuns.Info();
  EXPECT_EQ(info.rfind("{\"error\":\"", 0), 0u) << info;
  EXPECT_EQ(info.substr(info.size() - 2), "\"}");
}

// An empty result is not remembered, so an id stored later is still found; once found, it stays
// for the life of the object.
TEST_F(ComunsTest, ClientIdIsReadOnceFoundAndLookedUpAgainWhileMissing) {
  EXPECT_EQ(comuns.ClientId(), "");
  set(settings::client_id, "B12345678");
  EXPECT_EQ(comuns.ClientId(), "B12345678");
  set(settings::client_id, "CHANGED");
  EXPECT_EQ(comuns.ClientId(), "B12345678");
  EXPECT_EQ(comuns.id_license, "B12345678");
}

}  // namespace
