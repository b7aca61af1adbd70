// The options list: defaults shown and stored on a first load, every control stored under its own name,
// the disabled teams box, the multi-account switch and the "language=" argument.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "settings/app/command_line.h"
#include "shared/foundation/settings_index.h"
#include "support/app_page_fixture.h"

namespace {

using settingstest::AppPageFixture;

class OptionsListTest : public ::testing::Test {
 protected:
  AppPageFixture page;
  testsupport::SiteFixture& site = page.site;
  OptionsList& options = *page.options;
  bool stored(const std::string& name) { return site.valueExists(name); }
  int integer(const std::string& name) { return settingstest::storedInteger(name); }
};

TEST_F(OptionsListTest, AFirstLoadStoresTheTrueDefaultsAndShowsTheHoursAndDays) {
  EXPECT_FALSE(options.isEnabled()) << "nothing to edit before the first account check";
  options.Load();
  EXPECT_TRUE(options.isEnabled());
  for (const auto& name :
       {settings::CB_add_users_from_skello_to_biostar, settings::CB_update_name_from_skello_to_biostar,
        settings::CB_log_files_storage_duration_days}) {
    ASSERT_TRUE(stored(name)) << name;
    EXPECT_EQ(integer(name), 1) << name;
  }
  for (const auto& name : {settings::CB_autodefine_in, settings::CB_autodefine_out,
                           settings::CB_update_email_from_skello_to_biostar,
                           settings::CB_enable_multi_account, settings::CB_send_email_on_clock_not_sent}) {
    EXPECT_FALSE(stored(name)) << name << ": a false default is shown, not stored";
  }
  EXPECT_EQ(integer(settings::CB_delete_user_if_terminated_date), 1);
  EXPECT_EQ(options.terminatedCombo()->currentText(), "Delete \"Biostar User\" on \"Skello Terminate Date\"");
  EXPECT_EQ(options.edit("E_autodefine_in_worktime_hours")->text(), "12");
  EXPECT_EQ(options.edit("E_autodefine_out_worktime_hours")->text(), "12");
  EXPECT_EQ(options.edit("E_log_files_storage_duration_days")->text(), "60");
  EXPECT_EQ(options.edit("E_send_email_on_forced_attendance")->placeholderText(),
            "eMails, separated by semicolon [ ; ]  or \"EMPTY\" to use Employee eMail");
  // What the page shows when nothing is stored is stored, so that the service uses the same.
  EXPECT_EQ(site.getString(settings::E_autodefine_in_worktime_hours), "12");
  EXPECT_EQ(site.getString(settings::E_autodefine_out_worktime_hours), "12");
  EXPECT_EQ(site.getString(settings::E_log_files_storage_duration_days), "60");
  EXPECT_FALSE(stored(settings::E_send_email_on_forced_attendance)) << "an empty default is not stored";

  QCheckBox* teams = options.checkBox("CB_link_skello_teams_with_biostar_user_groups");
  EXPECT_FALSE(teams->isEnabled());
  EXPECT_FALSE(teams->isChecked());
  EXPECT_FALSE(stored("CB_link_skello_teams_with_biostar_user_groups"));
}

TEST_F(OptionsListTest, StoredValuesAreShownAndEveryChangeIsStoredAtOnce) {
  site.setBool(settings::CB_autodefine_in, true);
  site.setBool(settings::CB_add_users_from_skello_to_biostar, false);
  site.setString(settings::CB_update_name_from_skello_to_biostar, "yes");  // not a boolean: the default
  site.setInteger(settings::CB_delete_user_if_terminated_date, 2);
  site.setString(settings::E_autodefine_in_worktime_hours, "9");
  site.setString(settings::E_send_email_on_clock_not_sent, "ops@example.com");
  options.Load();
  EXPECT_TRUE(options.checkBox("CB_autodefine_in")->isChecked());
  EXPECT_FALSE(options.checkBox("CB_add_users_from_skello_to_biostar")->isChecked());
  EXPECT_TRUE(options.checkBox("CB_update_name_from_skello_to_biostar")->isChecked());
  EXPECT_EQ(integer(settings::CB_update_name_from_skello_to_biostar), 1)
      << "the default replaces the bad value";
  EXPECT_EQ(options.terminatedCombo()->currentIndex(), 2);
  EXPECT_EQ(options.edit("E_autodefine_in_worktime_hours")->text(), "9");
  EXPECT_EQ(options.edit("E_send_email_on_clock_not_sent")->text(), "ops@example.com");

  options.show();
  QTest::mouseClick(options.checkBox("CB_use_debug_info_in_log_file"), Qt::LeftButton);
  EXPECT_EQ(integer(settings::CB_use_debug_info_in_log_file), 1);
  options.terminatedCombo()->setCurrentIndex(0);
  EXPECT_EQ(integer(settings::CB_delete_user_if_terminated_date), 0);

  QLineEdit* days = options.edit("E_log_files_storage_duration_days");
  days->clear();
  QTest::keyClicks(days, "3x0");
  EXPECT_EQ(days->text(), "30") << "digits only";
  EXPECT_EQ(site.getString(settings::E_log_files_storage_duration_days), "30");
  QLineEdit* mails = options.edit("E_send_email_on_service_not_working");
  QTest::keyClicks(mails, "a@b.c");
  EXPECT_EQ(site.getString(settings::E_send_email_on_service_not_working), "a@b.c");
}

TEST_F(OptionsListTest, MultiAccountNeedsTheAccountFieldOfBioStar) {
  options.Load();
  options.show();
  QCheckBox* box = options.checkBox("CB_enable_multi_account");
  const QString base = "Activate Multi-Account (Use Biostar \"Account\" custom-fileld)";
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(box->text(), base + " (field \"Account\" not found)");
  EXPECT_FALSE(stored(settings::CB_enable_multi_account_id));
  EXPECT_FALSE(stored(settings::CB_enable_multi_account)) << "a lookup that found nothing stores nothing";

  site.biostar().addCustomField({"4", "Account"});
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(box->text(), base + " [Id.4]");
  EXPECT_EQ(integer(settings::CB_enable_multi_account_id), 4);
  EXPECT_EQ(integer(settings::CB_enable_multi_account), 1);

  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ(integer(settings::CB_enable_multi_account), 0);

  site.biostar().addFault(settingstest::fault("/api/setting/custom_fields", 500));
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_FALSE(box->isChecked());
  EXPECT_EQ(box->text(), base + " (field \"Account\" error)");
  EXPECT_EQ(integer(settings::CB_enable_multi_account), 0);
  ASSERT_FALSE(page.prompts.shown().isEmpty()) << "a failed lookup says so";
  EXPECT_TRUE(page.prompts.lastText().contains("\"ACCOUNT\" could not be looked up"));
  EXPECT_TRUE(page.prompts.lastText().contains("Nothing was stored"));
}

// Loading the switch on runs the lookup; when BioStar 2 cannot answer, the stored switch stays on.
TEST_F(OptionsListTest, AFailedLookupWhileLoadingKeepsTheStoredSwitch) {
  site.setBool(settings::CB_enable_multi_account, true);
  site.setInteger(settings::CB_enable_multi_account_id, 7);
  site.biostar().addFault(settingstest::fault("/api/setting/custom_fields", 500));
  options.Load();
  EXPECT_FALSE(options.checkBox("CB_enable_multi_account")->isChecked());
  EXPECT_EQ(integer(settings::CB_enable_multi_account), 1);
  EXPECT_EQ(integer(settings::CB_enable_multi_account_id), 7);
  EXPECT_FALSE(page.prompts.shown().isEmpty());
}

TEST_F(OptionsListTest, LoadingTheSwitchOnLooksTheFieldUpAgain) {
  site.biostar().addCustomField({"7", "ACCOUNT"});
  site.setBool(settings::CB_enable_multi_account, true);
  options.Load();
  EXPECT_TRUE(options.checkBox("CB_enable_multi_account")->isChecked());
  EXPECT_EQ(integer(settings::CB_enable_multi_account_id), 7);
  EXPECT_TRUE(options.checkBox("CB_enable_multi_account")->text().endsWith(" [Id.7]"));
  options.Load();  // a second load keeps one base caption
  EXPECT_EQ(options.multiAccountBaseCaption(),
            "Activate Multi-Account (Use Biostar \"Account\" custom-fileld)");
}

TEST_F(OptionsListTest, TheLanguageArgumentStoresTheCodeAlone) {
  EXPECT_FALSE(settingsui::StoreLanguageArguments({"BS2_Quendra_Settings", "-v"}));
  EXPECT_FALSE(stored(settings::language));
  EXPECT_TRUE(settingsui::StoreLanguageArguments({"BS2_Quendra_Settings", "/language=ESP"}));
  EXPECT_EQ(site.getString(settings::language), "ESP");
}

}  // namespace
