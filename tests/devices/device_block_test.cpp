/*
 * Checks how the time-key settings of a device are looked up, turned into a request body and
 * copied to another device. The settings live in two places: the action, id and shop of each key
 * are registry values, while mode, fixed code and labels belong to the device in BioStar 2. A copy
 * therefore takes two calls: GetDeviceParameters on the source builds the body, then
 * SetDeviceParameters on the target copies the registry values and sends that body. The registry
 * part comes first and is not undone when the server part fails.
 */
#include "shared/devices/device_block.h"

#include <gtest/gtest.h>

#include "platform/json_path.h"
#include "shared/biostar/bs2_api.h"
#include "shared/devices/tna_settings.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "support/error_of.h"
#include "support/temp_hive.h"
#include "tools/sim/biostar_fake.h"

namespace {

// The temporary hive is a member, so it exists before SetUp runs and the settings are written
// there and not to the real registry. Every helper works in the folder named by the application
// identity, which SetUp must have initialised first.
class DeviceSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { InitServiceAppIdentity(); }
  static void set(const std::string& name, const std::string& value) {
    TAPIRegistry::SetString(appIdentity().config_folder, name, value);
  }
  static std::string get(const std::string& name) {
    return TAPIRegistry::GetString(appIdentity().config_folder, name);
  }
  // Tells a deleted value from one that is there but holds empty text, which a comparison with ""
  // could not do.
  static bool exists(const std::string& name) {
    return TAPIRegistry::Create(appIdentity().config_folder, true)->ValueExists(name);
  }
  template <typename Fn>
  static std::string failureOf(Fn&& fn) {
    return testsupport::errorOf(std::forward<Fn>(fn));
  }

  testsupport::TempHive hive;
};

TEST_F(DeviceSettingsTest, LookupsReadTheKeyValues) {
  set(settings::tnaKeyUrl("541", "3"), "break");
  set(settings::tnaKeyId("541", "3"), "x1");
  set(settings::tnaKeyLocationId("541", "3"), "88");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("541", "3"), "break");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_ID("541", "3"), "x1");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_LocationID("541", "3"), "88");
}

// Only the exact text "0" counts as no shop. "00" is returned as it is, since the comparison is on
// text and not on the number.
TEST_F(DeviceSettingsTest, DeviceWithoutValuesHasNoActionAndNoShopAndShopZeroIsNoShop) {
  for (int code = tna::first_key_code; code <= tna::last_key_code; ++code) {
    EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("541", std::to_string(code)), "");
    EXPECT_EQ(TDeviceBlock::GetTnaKey_LocationID("541", std::to_string(code)), "");
  }
  set(settings::tnaKeyLocationId("541", "1"), "0");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_LocationID("541", "1"), "");
  set(settings::tnaKeyLocationId("541", "1"), "00");
  EXPECT_EQ(TDeviceBlock::GetTnaKey_LocationID("541", "1"), "00");
  // A value of another type reads as absent.
  TAPIRegistry::SetInteger(appIdentity().config_folder, settings::tnaKeyUrl("541", "2"), 1);
  EXPECT_EQ(TDeviceBlock::GetTnaKey_URL("541", "2"), "");
}

TEST_F(DeviceSettingsTest, ActionListInItsOrder) {
  EXPECT_EQ(
      jsonpath::dump(tna::ActionList()),
      R"([{"id":"","url":"","text":"<no use>","icon":"nok"},{"id":"","url":"io","text":"In/Out","icon":"work"},)"
      R"({"id":"","url":"in","text":"Clock-In","icon":"work"},{"id":"","url":"out","text":"Clock-Out","icon":"work"},)"
      R"({"id":"","url":"break","text":"Break","icon":"pause"}])");
}

TEST_F(DeviceSettingsTest, BodyHasSixteenKeysAndEscapedLabels) {
  // Ten labels go in, among them one with quotes, one with a backslash and an empty one. The body
  // must still hold sixteen keys, so the six missing ones are filled with empty labels.
  const std::vector<std::string> labels = {"In", "Say \"out\"", "C:\\x", "", "5", "6", "7", "8", "9", "10"};
  const auto body = tna::DeviceTnaBody("4", 2, true, labels);
  std::string keys =
      R"({"label":"In"},{"label":"Say \"out\""},{"label":"C:\\x"},{"label":""},)"
      R"({"label":"5"},{"label":"6"},{"label":"7"},{"label":"8"},{"label":"9"},{"label":"10"})";
  for (int i = 0; i < 6; ++i) keys += R"(,{"label":""})";
  EXPECT_EQ(body,
            R"({"Device":{"tna":{"mode":"4","fixed_code":2,"required":true,"tna_keys":[)" + keys + "]}}}");
  const auto parsed = jsonpath::parse(body);
  EXPECT_EQ(jsonpath::find(parsed, "Device.tna.tna_keys")->size(), 16u);
  // A longer list is cut off: of twenty labels the first sixteen are sent.
  const auto twenty = jsonpath::parse(tna::DeviceTnaBody("0", 0, false, std::vector<std::string>(20, "k")));
  EXPECT_EQ(jsonpath::find(twenty, "Device.tna.tna_keys")->size(), 16u);
  EXPECT_EQ(jsonpath::getText(twenty, "Device.tna.required"), "false");
}

// A device tile against the fake BioStar 2: a source device "100" and a target device "200".
class DeviceBlockTest : public DeviceSettingsTest {
 protected:
  // The source has only ten keys, so that filling up to sixteen is tested with a real device
  // record, and the second label holds quotes to test escaping. The target starts with sixteen
  // empty keys, so whatever it holds later came from the copy.
  void SetUp() override {
    DeviceSettingsTest::SetUp();
    sim::Bs2Device source;
    source.id = "100";
    source.name = "Entrance";
    source.tna_mode = "3";
    source.tna_fixed_code = 5;
    source.tna_required = true;
    for (int i = 1; i <= 10; ++i)
      source.tna_keys.push_back({i == 2 ? "Say \"bye\"" : "Key " + std::to_string(i)});
    fake.addDevice(source);
    sim::Bs2Device target;
    target.id = "200";
    target.name = "Back door";
    target.tna_keys.resize(16);
    fake.addDevice(target);
    fake.start();
    TResponse r;
    api.Login(r, fake.apiUrl(), "admin", "admin123", "");
    ASSERT_TRUE(r.ok);
  }

  // The fake is declared before the client, so it is destroyed after it and the client never
  // outlives its server.
  sim::BioStarFake fake;
  TDM_BS2API api;
};

TEST_F(DeviceBlockTest, GetDeviceParametersBuildsTheBodyFromTheDevice) {
  TDeviceBlock tile(api, "100");
  std::string body;
  tile.GetDeviceParameters(body);
  std::string keys;
  for (int i = 1; i <= 16; ++i) {
    // The label is written here as it looks inside JSON, with the quotes already escaped. Keys 11
    // to 16 do not exist on the source and are expected as empty labels.
    const std::string label = i == 2 ? "Say \\\"bye\\\"" : i <= 10 ? "Key " + std::to_string(i) : "";
    keys += (i > 1 ? "," : "") + std::string("{\"label\":\"") + label + "\"}";
  }
  EXPECT_EQ(body,
            R"({"Device":{"tna":{"mode":"3","fixed_code":5,"required":true,"tna_keys":[)" + keys + "]}}}");

  TDeviceBlock unknown(api, "999");
  const auto message = failureOf([&] { unknown.GetDeviceParameters(body); });
  EXPECT_EQ(message.rfind("Error Message: ", 0), 0u) << message;
}

// Keys 0 and 16 are set to cover both ends of the range that is copied. Afterwards the target has
// to mirror the source, so values that only the target had must be gone.
TEST_F(DeviceBlockTest, SetDeviceParametersCopiesEveryKeyValueAndWritesTheBody) {
  set(settings::tnaKeyUrl("100", "0"), "io");
  set(settings::tnaKeyUrl("100", "1"), "in");
  set(settings::tnaKeyLocationId("100", "1"), "77");
  set(settings::tnaKeyUrl("100", "16"), "break");
  // Values of the target that the source does not have are deleted, not left.
  set(settings::tnaKeyUrl("200", "2"), "out");
  set(settings::tnaKeyId("200", "2"), "old");
  set(settings::tnaKeyLocationId("200", "1"), "12");
  set(settings::tnaKeyLocationId("200", "5"), "13");

  std::string body;
  TDeviceBlock(api, "100").GetDeviceParameters(body);
  // The second argument names the device whose registry values are copied. The body does not carry
  // them, so both arguments have to come from the same source device.
  TDeviceBlock(api, "200").SetDeviceParameters(body, "100");

  EXPECT_EQ(get(settings::tnaKeyUrl("200", "0")), "io");
  EXPECT_EQ(get(settings::tnaKeyUrl("200", "1")), "in");
  EXPECT_EQ(get(settings::tnaKeyLocationId("200", "1")), "77");
  EXPECT_EQ(get(settings::tnaKeyUrl("200", "16")), "break");
  EXPECT_FALSE(exists(settings::tnaKeyUrl("200", "2")));
  EXPECT_FALSE(exists(settings::tnaKeyId("200", "2")));
  EXPECT_FALSE(exists(settings::tnaKeyLocationId("200", "5")));
  EXPECT_EQ(get(settings::tnaKeyUrl("100", "1")), "in") << "the source is left as it was";

  const auto target = fake.device("200");
  ASSERT_TRUE(target);
  // Exactly one update reaches the device, carrying all the settings together.
  EXPECT_EQ(target->config_updates, 1);
  EXPECT_EQ(target->tna_mode, "3");
  EXPECT_EQ(target->tna_fixed_code, 5);
  EXPECT_TRUE(target->tna_required);
  // The array counts from 0, so index 1 is the second key, and index 12 is one of those filled
  // with an empty label.
  EXPECT_EQ(target->tna_keys[1].label, "Say \"bye\"");
  EXPECT_EQ(target->tna_keys[12].label, "");
}

struct StatusCase {
  int status;
  bool sent;
};

class SetDeviceParametersByStatus : public DeviceBlockTest,
                                    public ::testing::WithParamInterface<StatusCase> {};

// The status that counts is the target's, here device 300. With status 0 or 3 the registry values
// are still copied and no exception is raised, so a caller gets no sign that the device itself was
// not updated.
TEST_P(SetDeviceParametersByStatus, WritesToBioStarOnlyForStatusOneOrTwo) {
  sim::Bs2Device device;
  device.id = "300";
  device.name = "Gate";
  device.status = GetParam().status;
  device.tna_keys.resize(16);
  fake.addDevice(device);
  set(settings::tnaKeyUrl("100", "4"), "out");
  std::string body;
  TDeviceBlock(api, "100").GetDeviceParameters(body);
  TDeviceBlock(api, "300").SetDeviceParameters(body, "100");
  EXPECT_EQ(get(settings::tnaKeyUrl("300", "4")), "out") << "registry values are copied whatever the status";
  EXPECT_EQ(fake.device("300")->config_updates, GetParam().sent ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Statuses, SetDeviceParametersByStatus,
                         ::testing::Values(StatusCase{0, false}, StatusCase{1, true}, StatusCase{2, true},
                                           StatusCase{3, false}));

TEST_F(DeviceBlockTest, FailuresKeepTheValuesCopiedBeforeThem) {
  set(settings::tnaKeyUrl("100", "1"), "in");
  // The target device does not exist in BioStar 2: the values are copied, then the read fails.
  const auto message = failureOf([&] { TDeviceBlock(api, "999").SetDeviceParameters("{}", "100"); });
  EXPECT_EQ(message.rfind("Error Message: ", 0), 0u) << message;
  EXPECT_EQ(get(settings::tnaKeyUrl("999", "1")), "in");

  // BioStar 2 refuses the body.
  const auto refused = failureOf([&] { TDeviceBlock(api, "200").SetDeviceParameters("{\"x\":1}", "100"); });
  EXPECT_EQ(refused.rfind("Error Message: ", 0), 0u) << refused;
}

}  // namespace
