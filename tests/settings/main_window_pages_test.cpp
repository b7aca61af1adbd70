// The settings program as one window: the login, the access button loading the application settings page
// (options, device tiles, user groups) and filling the test page's combos, the test page and the user-id
// tool reached from the bottom panel, the refresh button reloading, and the service status view — all
// through the real TFMain against the in-process fakes.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>
#include <iterator>

#include "settings/app/account_check.h"
#include "settings/app/bottom_panel.h"
#include "settings/app/main_window.h"
#include "settings/config/app_config.h"
#include "settings/config/connection_panel.h"
#include "settings/config/service_panel.h"
#include "settings/config/service_status_view.h"
#include "settings/pages/devices_ti.h"
#include "settings/pages/options_list.h"
#include "settings/pages/test_page.h"
#include "settings/pages/user_groups_ti.h"
#include "settings/pages/user_id_change.h"
#include "shared/foundation/settings_index.h"
#include "support/prompt_script.h"
#include "support/settings_site.h"
#include "support/site_fixture.h"

namespace {

class MainWindowPagesTest : public ::testing::Test {
 protected:
  MainWindowPagesTest() {
    // The connection panel's fields, as an administrator saved them.
    site.setString(settings::bs2_api_protocol, "http");
    site.setString(settings::bs2_api_ip, "127.0.0.1");
    site.setString(settings::bs2_api_port, std::to_string(site.biostar().port()));
    site.setString(settings::bs2_api_ta_port, std::to_string(site.biostar().port()));
    site.addDevice("541", "Entrance", 1, 0, true);
    site.addDevice("600", "Warehouse", 1, 0, false);
    site.skello().addShop(testsupport::SiteFixture::kOrganisation, "1041", "Barcelona");
    site.addUser("1201", "Marta Vidal");
    site.addUser("2201", "Marta Vidal (new id)");
    site.addEmployee(sim::SkelloFake::makeEmployee("1201", "Marta", "Vidal"));
    site.vendor().setLatestVersion("Quendra", "V.1.1.03", "You have the latest version.");
  }

  // The window as the administrator finds it, unlocked by typing the BioStar 2 password.
  std::unique_ptr<TFMain> openWindow() {
    auto window = std::make_unique<TFMain>(modules, QStringList{});
    settingstest::showAndStart(*window);
    ConnectionPanel* panel = window->FAppConfig()->connectionPanel();
    QTest::keyClicks(panel->E_bs2_password(), testsupport::SiteFixture::kBs2Password);
    QTest::mouseClick(panel->btn_try_api_login(), Qt::LeftButton);
    EXPECT_TRUE(window->FAppConfig()->loginValid());
    return window;
  }
  int organisationReads() {
    int reads = 0;
    for (const auto& request : site.skello().requests())
      if (request.path.find("/v1/organisations/") == 0) ++reads;
    return reads;
  }

  testsupport::SiteFixture site;
  settingstest::ScriptedPrompts prompts;
  SettingsModules modules;
};

TEST_F(MainWindowPagesTest, TheAccessButtonLoadsThePageAndTheOtherPagesUseWhatItRead) {
  auto window = openWindow();
  TFAppBottomPanel* bottom = window->FAppBottomPanel();

  QTest::mouseClick(bottom->Btn_AccesAplicacio(), Qt::LeftButton);
  ASSERT_TRUE(prompts.shown().isEmpty()) << prompts.lastText().toStdString();
  EXPECT_EQ(window->TC()->currentWidget(), window->TI_aplicacio());
  // The options list, the tiles (the unselected device too) and the groups with the selected device.
  EXPECT_TRUE(window->optionsList()->checkBox("CB_add_users_from_skello_to_biostar")->isChecked());
  EXPECT_EQ(site.getString(settings::infoShopIds(1)), "\"1041\"");
  ASSERT_EQ(window->TI_Devices()->tiles().size(), 2);
  EXPECT_NE(window->TI_Devices()->tile("600"), nullptr);
  EXPECT_NE(window->TI_UserGroups()->item("userGroup_1"), nullptr);
  EXPECT_NE(window->TI_UserGroups()->item("userGroup_1_541"), nullptr);
  EXPECT_EQ(window->TI_UserGroups()->item("userGroup_1_600"), nullptr);
  // The test page's combos hold the account and its shop.
  TestPage* test = window->testPage();
  ASSERT_EQ(test->accountCombo()->count(), 1);
  EXPECT_EQ(test->accountCombo()->currentText(), testsupport::SiteFixture::kAccountName);
  EXPECT_EQ(test->shopCombo()->currentText(), "1041");

  // The test page: the employee list and a clock-in in the shop the check found.
  QTest::mouseClick(bottom->imgTest(), Qt::LeftButton);
  ASSERT_EQ(window->TC()->currentWidget(), window->TI_test());
  QTest::mouseClick(test->findChild<QPushButton*>("Btn_test_get_employees"), Qt::LeftButton);
  EXPECT_TRUE(test->output()->toPlainText().contains("1201")) << test->output()->toPlainText().toStdString();
  QTest::keyClicks(test->findChild<QLineEdit*>("E_test_employee_id"), "1201");
  QTest::mouseClick(test->findChild<QPushButton*>("Btn_test_post_clock_in"), Qt::LeftButton);
  const auto shifts = site.skello().shiftsOf("1201");
  ASSERT_EQ(shifts.size(), 1u) << test->output()->toPlainText().toStdString();
  EXPECT_EQ(shifts[0].shop_id, "1041");

  // The user-id tool loads the BioStar 2 users each time it opens; its own picture is hidden.
  QTest::mouseClick(bottom->imgUserIdChange(), Qt::LeftButton);
  ASSERT_EQ(window->TC()->currentWidget(), window->TI_user_id_change());
  EXPECT_EQ(window->FUserChange()->grid()->rowCount(), 2);
  EXPECT_TRUE(window->FUserChange()->applicationPicture()->isHidden());
  site.addUser("3301", "Late arrival");
  QTest::mouseClick(bottom->imgSettings(), Qt::LeftButton);
  EXPECT_EQ(window->TC()->currentWidget(), window->TI_aplicacio());
  QTest::mouseClick(bottom->imgUserIdChange(), Qt::LeftButton);
  EXPECT_EQ(window->FUserChange()->grid()->rowCount(), 3);
}

TEST_F(MainWindowPagesTest, TheRefreshButtonReadsEverythingAgain) {
  auto window = openWindow();
  TFAppBottomPanel* bottom = window->FAppBottomPanel();
  QTest::mouseClick(bottom->Btn_AccesAplicacio(), Qt::LeftButton);
  ASSERT_EQ(window->TI_Devices()->tiles().size(), 2);
  const int reads = organisationReads();

  site.addDevice("542", "Staff door", 1, 0, true);
  site.skello().addShop(testsupport::SiteFixture::kOrganisation, "1042", "Girona");
  ASSERT_TRUE(bottom->btnRefresh_A()->isVisible()) << "shown on the application settings page";
  QTest::mouseClick(bottom->btnRefresh_A(), Qt::LeftButton);
  EXPECT_TRUE(prompts.shown().isEmpty()) << prompts.lastText().toStdString();
  EXPECT_EQ(window->TI_Devices()->tiles().size(), 3);
  EXPECT_NE(window->TI_UserGroups()->item("userGroup_1_542"), nullptr);
  EXPECT_EQ(site.getString(settings::infoShopIds(1)), "\"1041\",\"1042\"");
  EXPECT_NE(window->testPage()->shopCombo()->findText("1042"), -1);
  EXPECT_EQ(organisationReads(), reads + 2) << "the check and the shop list read the account again";
}

TEST_F(MainWindowPagesTest, AWrongOrganisationWarnsAndTheSkelloTestSaysNok) {
  site.setString(settings::skelloApiUrl(1), "org-wrong");
  auto window = openWindow();
  QTest::mouseClick(window->FAppBottomPanel()->Btn_AccesAplicacio(), Qt::LeftButton);
  ASSERT_EQ(prompts.shown().size(), 1);
  EXPECT_EQ(prompts.shown().back().title, "Skello account check");
  EXPECT_TRUE(prompts.lastText().startsWith("ERROR API ACCESS with Account: \"Main\"\r\n\r\n"))
      << prompts.lastText().toStdString();
  EXPECT_EQ(window->TC()->currentWidget(), window->TI_config());
  EXPECT_TRUE(window->TI_Devices()->tiles().isEmpty());

  // The account tab's Test button runs the same Skello access test.
  auto* button = window->FAppConfig()->findChild<QPushButton*>("Btn_test_skello_1");
  ASSERT_NE(button, nullptr);
  button->click();
  EXPECT_EQ(button->text(), "Nok");
  site.setString(settings::skelloApiUrl(1), testsupport::SiteFixture::kOrganisation);
  button->click();
  EXPECT_EQ(button->text(), "Ok");
}

// Two punches wait in the queue (Skello unreachable): the Status button shows the report of
// BS2_Quendra status, reading the store without writing to it, and Refresh reads it again.
TEST_F(MainWindowPagesTest, TheStatusViewShowsTheQueuedPunchesAndRefreshes) {
  site.mapKey("541", 1, "in", "1041");
  site.enableGroup("1", "541");
  site.addUser("7", "Ann", "1");
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  site.addPunch("541", "7", "2025-01-09T09:00:00Z", 1);
  site.setString(settings::endpoint_clocks,
                 "http://127.0.0.1:" + std::to_string(sim::closedPort()) + "/v1/clocks-in-out");
  site.runPunchJob();
  const auto queued = site.queuedPunches();
  ASSERT_EQ(queued.size(), 2u) << site.logText();
  const auto storeBytes = [&] {
    std::ifstream in(site.ddbbPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = storeBytes();

  auto window = openWindow();
  ServicePanel* panel = window->FAppConfig()->servicePanel();
  QTest::mouseClick(panel->Btn_Service_Report(), Qt::LeftButton);
  ServiceStatusView* view = panel->statusView();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  const QString text = view->report()->toPlainText();
  EXPECT_TRUE(text.contains(QString::fromStdString("Punch queue: 2 queued, oldest " + queued[0].datetime)))
      << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromStdString("  541 \"Entrance\": " + site.readMark("541"))) ||
              text.contains(QString::fromStdString("  541: " + site.readMark("541"))))
      << text.toStdString();
  EXPECT_TRUE(text.contains("ERROR apiSKELLO")) << "today's error lines";
  EXPECT_TRUE(text.contains("refresh-punch") && text.contains("refresh-users"));
  EXPECT_TRUE(view->summary()->text().contains("2 punches queued")) << view->summary()->text().toStdString();
  EXPECT_EQ(storeBytes(), before) << "the punch store is only read";

  site.setString(settings::endpoint_clocks, site.skello().clocksUrl());
  site.runPunchJob();
  ASSERT_TRUE(site.queuedPunches().empty());
  QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
  EXPECT_TRUE(view->report()->toPlainText().contains("Punch queue: 0 queued")) << "refreshed";
  EXPECT_TRUE(view->summary()->text().contains("0 punches queued"));
}

}  // namespace
