// Opening, logging in, loading the application page and closing change nothing the administrator did not
// edit: the hive is exported (config export, in process) before and after, and only the values the
// program stores on its own at those moments may differ (README, "What the settings program stores on
// its own"). A failed call and the keyboard and the mouse wheel store nothing either.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <map>
#include <set>
#include <sstream>

#include "service/admin/admin_cli.h"
#include "settings/app/bottom_panel.h"
#include "settings/app/main_window.h"
#include "settings/config/app_config.h"
#include "settings/config/connection_panel.h"
#include "settings/config/field_builders.h"
#include "shared/foundation/settings_index.h"
#include "support/find_child.h"
#include "support/prompt_script.h"
#include "support/settings_site.h"
#include "support/site_fixture.h"

namespace {

using settingstest::childOf;

// The hive as "config export" writes it: one line per value, by name.
std::map<std::string, std::string> exportedHive() {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(admincli::configExport({}, out, err), 0) << err.str();
  std::map<std::string, std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    lines[line.substr(0, line.find('='))] = line;
  }
  return lines;
}

// The names whose line was added, removed or changed.
std::set<std::string> changedNames(const std::map<std::string, std::string>& before,
                                   const std::map<std::string, std::string>& after) {
  std::set<std::string> changed;
  for (const auto& [name, line] : after) {
    const auto it = before.find(name);
    if (it == before.end() || it->second != line) changed.insert(name);
  }
  for (const auto& [name, line] : before)
    if (after.count(name) == 0) changed.insert(name);
  return changed;
}

const std::set<std::string> kWindowPlacement = {settings::Left, settings::Top, settings::Width,
                                                settings::Height, settings::WindowState};

std::string join(const std::set<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += name + " ";
  return text;
}

class UneditedHiveTest : public ::testing::Test {
 protected:
  UneditedHiveTest() {
    site.setString(settings::bs2_api_protocol, "http");
    site.setString(settings::bs2_api_ip, "127.0.0.1");
    site.setString(settings::bs2_api_port, std::to_string(site.biostar().port()));
    site.setString(settings::bs2_api_ta_port, std::to_string(site.biostar().port()));
    site.addDevice("541", "Entrance", 1, 0, true);
    site.skello().addShop(testsupport::SiteFixture::kOrganisation, "1041", "Barcelona");
    site.vendor().setLatestVersion("Quendra", "V.1.1.03", "");
    // Codes the combos do not list, as the simulator or "config set" leave them.
    site.setString(settings::skelloFieldTitle(1), "jobTitle");
    site.setString(settings::skelloCsnCard(1), "badgeNumber");
  }

  std::unique_ptr<TFMain> openAndLogIn() {
    auto window = std::make_unique<TFMain>(modules, QStringList{});
    settingstest::showAndStart(*window);
    ConnectionPanel* panel = window->FAppConfig()->connectionPanel();
    QTest::keyClicks(panel->E_bs2_password(), testsupport::SiteFixture::kBs2Password);
    QTest::mouseClick(panel->btn_try_api_login(), Qt::LeftButton);
    EXPECT_TRUE(window->FAppConfig()->loginValid());
    return window;
  }
  static void pressAccess(TFMain& window) {
    QTest::mouseClick(window.FAppBottomPanel()->Btn_AccesAplicacio(), Qt::LeftButton);
  }
  // Opens, logs in, loads the application page and closes.
  void oneRound() {
    auto window = openAndLogIn();
    pressAccess(*window);
    EXPECT_EQ(window->TC()->currentWidget(), window->TI_aplicacio());
    window->close();
  }

  testsupport::SiteFixture site;
  settingstest::ScriptedPrompts prompts;
  SettingsModules modules;
};

TEST_F(UneditedHiveTest, AFirstRoundStoresOnlyWhatTheProgramStoresOnItsOwn) {
  const auto before = exportedHive();
  oneRound();
  EXPECT_TRUE(prompts.shown().isEmpty()) << prompts.lastText().toStdString();
  std::set<std::string> allowed = kWindowPlacement;
  for (const std::string& name :
       {settings::bs2_api_protocol, settings::bs2_api_ip, settings::bs2_api_port, settings::bs2_api_url,
        settings::bs2_api_ta_port, settings::bs2_api_ta_url, settings::bs2_userid, settings::bs2_password,
        settings::infoShopIds(1), settings::infoNumAccountsOf(1), settings::skelloIdToBiostar(1),
        settings::CB_add_users_from_skello_to_biostar, settings::CB_update_name_from_skello_to_biostar,
        settings::CB_log_files_storage_duration_days, settings::CB_delete_user_if_terminated_date,
        settings::E_autodefine_in_worktime_hours, settings::E_autodefine_out_worktime_hours,
        settings::E_log_files_storage_duration_days})
    allowed.insert(name);
  for (const char* job : {"refresh-punch", "refresh-users"}) {
    allowed.insert(settings::jobStartTime(job));
    allowed.insert(settings::jobRepetitions(job));
    allowed.insert(settings::jobDescripcio(job));
  }
  const auto after = exportedHive();
  for (const auto& name : changedNames(before, after))
    EXPECT_TRUE(allowed.count(name)) << name << " changed: " << (after.count(name) ? after.at(name) : "gone");
  EXPECT_EQ(site.getString(settings::skelloFieldTitle(1)), "jobTitle");
  EXPECT_EQ(site.getString(settings::skelloCsnCard(1)), "badgeNumber");
}

TEST_F(UneditedHiveTest, ASecondRoundChangesOnlyTheWindowPlacement) {
  oneRound();
  const auto before = exportedHive();
  oneRound();
  std::set<std::string> changed = changedNames(before, exportedHive());
  changed.erase(settings::bs2_password);          // the same password, scrambled anew
  changed.erase(settings::infoNumAccountsOf(1));  // built again with the shops the first check stored
  for (const auto& name : kWindowPlacement) changed.erase(name);
  EXPECT_TRUE(changed.empty()) << join(changed);
}

TEST_F(UneditedHiveTest, AStoredCodeThatIsNotAChoiceIsShownMarkedAndKeptUntilAnotherIsPicked) {
  auto window = openAndLogIn();
  auto* title = childOf<QComboBox>(*window, QString::fromStdString(settings::skelloFieldTitle(1)));
  auto* card = childOf<QComboBox>(*window, QString::fromStdString(settings::skelloCsnCard(1)));
  EXPECT_EQ(title->currentText(), fieldbuilders::unlistedItemText("jobTitle"));
  EXPECT_EQ(card->currentText(), fieldbuilders::unlistedItemText("badgeNumber"));
  title->setCurrentIndex(title->findText("Pay Id.Num."));
  EXPECT_EQ(site.getString(settings::skelloFieldTitle(1)), "profile.identity.payIdentificationNumber");
  EXPECT_EQ(site.getString(settings::skelloCsnCard(1)), "badgeNumber");
}

// The re-login that the access button runs fails (the password field was changed): nothing is stored,
// the administrator is told, and the configuration page with the login is where the program stays.
TEST_F(UneditedHiveTest, AFailedLoginOnTheAccessButtonStoresNothingAndLeadsBackToTheLogin) {
  oneRound();
  const auto before = exportedHive();
  auto window = openAndLogIn();
  ConnectionPanel* panel = window->FAppConfig()->connectionPanel();
  panel->E_bs2_password()->clear();
  QTest::keyClicks(panel->E_bs2_password(), "wrong");
  prompts.clear();
  pressAccess(*window);
  ASSERT_EQ(prompts.shown().size(), 1) << prompts.lastText().toStdString();
  EXPECT_EQ(prompts.shown().back().title, "BioStar 2 login failed");
  EXPECT_TRUE(prompts.lastText().contains("Try Biostar2 local API Login"));
  EXPECT_EQ(window->TC()->currentWidget(), window->TI_config());
  EXPECT_TRUE(panel->btn_try_api_login()->isVisible());
  // From there the login unlocks the bottom panel again, with its refresh.
  panel->E_bs2_password()->clear();
  QTest::keyClicks(panel->E_bs2_password(), testsupport::SiteFixture::kBs2Password);
  QTest::mouseClick(panel->btn_try_api_login(), Qt::LeftButton);
  EXPECT_TRUE(window->FAppBottomPanel()->isVisible());
  EXPECT_TRUE(window->FAppBottomPanel()->Btn_AccesAplicacio()->isEnabled());
  window->close();
  std::set<std::string> changed = changedNames(before, exportedHive());
  changed.erase(settings::bs2_password);
  changed.erase(settings::infoNumAccountsOf(1));
  for (const auto& name : kWindowPlacement) changed.erase(name);
  EXPECT_TRUE(changed.empty()) << join(changed);
}

// Only "+" or "-" (a click, or their keys on the tab bar) adds or removes an account: Ctrl+Tab, Ctrl+Shift+Tab, the arrow keys and the
// mouse wheel over the tab bar stay among the account tabs.
TEST_F(UneditedHiveTest, ShortcutsAndTheWheelNeitherAddNorRemoveAccounts) {
  site.setString(settings::skelloApiName(2), "Second");
  auto window = openAndLogIn();
  const auto before = exportedHive();
  auto* tabs = childOf<QTabWidget>(*window, "TC_skello");
  ASSERT_EQ(tabs->count(), 4);  // 1, 2, "+", "-"
  auto* name1 = childOf<QLineEdit>(*window, QString::fromStdString(settings::skelloApiName(1)));
  name1->setFocus();
  QTest::keyClick(name1, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(name1, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  for (int i = 0; i < 3; ++i) QTest::keyClick(name1, Qt::Key_Tab, Qt::ControlModifier);
  tabs->tabBar()->setFocus();
  for (int i = 0; i < 3; ++i) QTest::keyClick(tabs->tabBar(), Qt::Key_Right);
  for (int delta : {-120, -120, -120, 120, 120, 120, 120}) {
    const QPointF at = tabs->tabBar()->rect().center();
    QWheelEvent wheel(at, tabs->tabBar()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(tabs->tabBar(), &wheel);
  }
  QTest::qWait(10);
  EXPECT_EQ(tabs->count(), 4);
  EXPECT_LT(tabs->currentIndex(), 2) << "an account tab is shown";
  EXPECT_TRUE(prompts.shown().isEmpty()) << prompts.lastText().toStdString();
  EXPECT_TRUE(changedNames(before, exportedHive()).empty()) << join(changedNames(before, exportedHive()));
}

}  // namespace
