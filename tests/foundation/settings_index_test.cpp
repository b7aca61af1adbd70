/*
 * Checks the index that describes the settings by name, value type and scrambling, together with
 * the builders that compose numbered or per-device names. An entry's name is either a fixed name
 * or a pattern with places such as <n> or <dev>. find matches a concrete name against these
 * without regard to letter case and returns a pointer to the entry, or null for an unknown name.
 * The last test runs stored defaults through the checks for texts and integers.
 */
#include "shared/foundation/settings_index.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "shared/foundation/setting_checks.h"

namespace {

using settings::ValueType;

// One builder result with the literal name it must equal and what the index must say about it. The
// literal is spelled out so that a change in a builder cannot change the expectation along with
// it.
struct NameCase {
  std::string built;     // what a name builder gives
  const char* expected;  // the name the programs use
  ValueType type;
  bool scrambled;
};

class SettingNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SettingNames, BuilderGivesTheNameAndTheIndexKnowsIt) {
  const auto& c = GetParam();
  EXPECT_EQ(c.built, c.expected);
  const settings::SettingInfo* info = settings::find(c.built);
  // ASSERT ends the test here, because the lines below dereference the pointer.
  ASSERT_NE(info, nullptr) << c.built;
  EXPECT_EQ(info->type, c.type);
  EXPECT_EQ(info->scrambled, c.scrambled);
  EXPECT_EQ(settings::isScrambled(c.built), c.scrambled);
}

// The names are the keys under which values are stored, so a changed spelling would leave existing
// values unread. The spellings follow no single pattern: hyphens, underscores, a dot and a double
// underscore all occur. The type cannot be told from the name either: info_num_devices is a count
// kept as text, while CB_delete_user_if_terminated_date is an integer.
INSTANTIATE_TEST_SUITE_P(
    Builders, SettingNames,
    ::testing::Values(
        NameCase{settings::skelloApiName(1), "skello-api-name-1", ValueType::Text, false},
        NameCase{settings::skelloApiUrl(2), "skello-api-url-2", ValueType::Text, false},
        NameCase{settings::skelloApiKey(3), "skello-api-key-3", ValueType::Text, true},
        NameCase{settings::skelloApiAccessToken(12), "skello-api-access-token-12", ValueType::Text, true},
        NameCase{settings::skelloIdToBiostar(1), "skello_id_to_biostar_1", ValueType::Text, false},
        NameCase{settings::skelloFieldTitle(1), "skello_field_title_1", ValueType::Text, false},
        NameCase{settings::skelloCsnCard(4), "skello_csn_card_4", ValueType::Text, false},
        NameCase{settings::infoShopIds(1), "info_shop_ids_1", ValueType::Text, false},
        NameCase{settings::infoNumAccountsOf(2), "info_num_accounts_2", ValueType::Text, false},
        NameCase{settings::jobStartTime(settings::job_refresh_punch),
                 "refresh-punch-timer-periodically-start-time", ValueType::Integer, false},
        NameCase{settings::jobRepetitions(settings::job_refresh_users),
                 "refresh-users-timer-periodically-repetitions", ValueType::Integer, false},
        NameCase{settings::jobDescripcio(settings::job_refresh_users),
                 "refresh-users-timer-periodically-descripcio", ValueType::Text, false},
        NameCase{settings::jobNext(settings::job_refresh_punch), "refresh-punch-timer-periodically-next",
                 ValueType::Binary, false},
        NameCase{settings::deviceSelected("541531029"), "device_541531029", ValueType::Boolean, false},
        NameCase{settings::deviceUltimLlegit("541531029"), "541531029_ultim_llegit", ValueType::Text, false},
        NameCase{settings::tnaKeyUrl("541", "3"), "541_tnakey_3_url", ValueType::Text, false},
        NameCase{settings::tnaKeyId("541", "16"), "541_tnakey_16_id", ValueType::Text, false},
        NameCase{settings::tnaKeyLocationId("541", "0"), "541_tnakey_0_location_id", ValueType::Text, false},
        NameCase{settings::userGroupDevice("1", "541"), "userGroup_1_541", ValueType::Boolean, false},
        NameCase{settings::userGroup("1"), "userGroup_1", ValueType::Boolean, false},
        NameCase{settings::infoNumDevicesOf(0), "info_num_devices_0", ValueType::Text, false},
        NameCase{settings::info_num_devices, "info_num_devices", ValueType::Text, false},
        NameCase{settings::info_num_accounts, "info_num_accounts", ValueType::Text, false},
        NameCase{settings::bs2_password, "bs2-password", ValueType::Text, true},
        NameCase{settings::vendor_service_password, "vendor-service-password", ValueType::Text, true},
        NameCase{settings::bs2_api_ca_file, "bs2-api-ca-file", ValueType::Text, false},
        NameCase{settings::bs2_api_tls_no_verify, "bs2-api-tls-no-verify", ValueType::Boolean, false},
        NameCase{settings::CB_delete_user_if_terminated_date, "CB_delete_user_if_terminated_date",
                 ValueType::Integer, false},
        NameCase{settings::E_log_files_storage_duration_days, "E_log_files_storage_duration_days",
                 ValueType::Text, false},
        NameCase{settings::FDevSCT_Width, "FDevSCT.Width", ValueType::Integer, false},
        NameCase{settings::gestio_peticions_EVENTS, "gestio_peticions__EVENTS", ValueType::Text, false}));

TEST(SettingsIndex, LookupIgnoresLetterCaseAndRejectsStrangers) {
  // Compares pointers: both spellings must lead to the same entry, not merely to equal ones.
  EXPECT_EQ(settings::find("BS2-PASSWORD"), settings::find("bs2-password"));
  EXPECT_TRUE(settings::isScrambled("Skello-Api-Key-7"));
  // The place for the number needs at least one digit, and the next line shows that a letter will
  // not do.
  EXPECT_EQ(settings::find("skello-api-key-"), nullptr);
  EXPECT_EQ(settings::find("skello-api-key-x"), nullptr);
  // The job place accepts known job names, not just any word in that position.
  EXPECT_EQ(settings::find("refresh-other-timer-periodically-next"), nullptr);
  EXPECT_EQ(settings::find("FDevSCTxWidth"), nullptr);  // the dot is a dot, not any character
  EXPECT_EQ(settings::find("no-such-value"), nullptr);
  EXPECT_EQ(settings::find(""), nullptr);
  EXPECT_FALSE(settings::isScrambled("bs2-userid"));
}

// The names are 50000 characters long because a matcher that recurses for each character could run
// out of stack on them.
TEST(SettingsIndex, LongAndOddNamesAreLookedUpWithoutTrouble) {
  const std::string many(50000, 'a');
  // Far too long for any integer type, so the number has to be matched as text and not converted.
  const std::string digits(50000, '7');
  // Underscores separate the places: userGroup_ followed by one part is a group, and by two parts
  // a group with a device. A part with an underscore of its own therefore cannot be a device id.
  // The digits followed by x must fail although the mismatch comes at the very end.
  const struct {
    std::string name;
    std::string_view pattern;  // "" = none
  } cases[] = {
      {many, ""},
      {"device_" + many, "device_<dev>"},
      {"userGroup_" + many + "_" + many, "userGroup_<group>_<dev>"},
      {"userGroup_" + many, "userGroup_<group>"},
      {"skello-api-key-" + digits, "skello-api-key-<n>"},
      {"skello-api-key-" + digits + "x", ""},
      {many + "_tnakey_3_url", "<dev>_tnakey_<code>_url"},
      {"REFRESH-USERS-timer-periodically-next", "<J>-timer-periodically-next"},
      {std::string(50000, '_'), ""},
      {"device_a_b", ""},  // a device id holds no "_"
  };
  for (const auto& c : cases) {
    // Cut to 40 characters so that a failure does not print a name of 50000.
    SCOPED_TRACE(c.name.substr(0, 40));
    const settings::SettingInfo* info = settings::find(c.name);
    if (c.pattern.empty()) {
      EXPECT_EQ(info, nullptr);
    } else {
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->name, c.pattern);
    }
  }
}

TEST(SettingsIndex, OnlyPasswordsKeysAndTokensAreScrambled) {
  std::set<std::string> scrambled;
  for (const auto& info : settings::all())
    if (info.scrambled) scrambled.insert(std::string(info.name));
  // Comparing the whole set catches both an entry that lost its flag and a new one that gained it;
  // a deliberate change to the scrambled settings has to be made here as well.
  EXPECT_EQ(scrambled, (std::set<std::string>{"bs2-password", "skello-api-key-<n>",
                                              "skello-api-access-token-<n>", "vendor-service-password"}));
}

TEST(SettingsIndex, EveryEntryIsDescribedOnceAndFindsItself) {
  std::set<std::string> names;
  for (const auto& info : settings::all()) {
    SCOPED_TRACE(std::string(info.name));
    // insert reports false in second when the name is already in the set, which exposes a double
    // entry.
    EXPECT_TRUE(names.insert(std::string(info.name)).second) << "listed twice";
    EXPECT_FALSE(info.when_absent.empty());
    EXPECT_FALSE(info.written_by.empty());
    EXPECT_FALSE(info.read_by.empty());
    EXPECT_FALSE(info.meaning.empty());
    // Names with a < are patterns and not names a setting can have, so looking them up as they
    // stand would prove nothing.
    if (info.name.find('<') == std::string_view::npos) {
      // Compares addresses, so info has to be a reference into the index; a copy in the loop would
      // make this fail.
      EXPECT_EQ(settings::find(info.name), &info);
    }
  }
  // A lower limit, so new entries pass while a large loss of entries is noticed.
  EXPECT_GE(names.size(), 70u);
}

// The defaults the options page stores on its first load are values "config set" accepts.
TEST(SettingsIndex, TheStoredOptionDefaultsPassTheChecksOfConfigSet) {
  for (const auto& [name, text] :
       {std::pair{settings::E_autodefine_in_worktime_hours, settings::E_autodefine_in_worktime_hours_default},
        std::pair{settings::E_autodefine_out_worktime_hours,
                  settings::E_autodefine_out_worktime_hours_default},
        std::pair{settings::E_log_files_storage_duration_days,
                  settings::E_log_files_storage_duration_days_default}})
    EXPECT_EQ(settings::textProblem(name, text), "") << name;
  // This default is stored as an integer, so it goes through the integer check; as with texts, an
  // empty result means the value is accepted.
  EXPECT_EQ(settings::integerProblem(settings::CB_delete_user_if_terminated_date,
                                     settings::CB_delete_user_if_terminated_date_default),
            "");
}

}  // namespace
