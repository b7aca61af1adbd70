// The settings frame through the real main window: first start, window placement, the connection panel's
// fill and login, the account editor, the job timing editor, the administrator message.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <fstream>

#include "service/employees/employee_settings.h"
#include "settings/app/bottom_panel.h"
#include "settings/config/app_config.h"
#include "settings/config/connection_panel.h"
#include "settings/config/service_panel.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/comuns.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/settings_index.h"
#include "support/find_child.h"
#include "support/settings_site.h"
#include "support/temp_hive.h"

namespace {

using settingstest::SettingsSite;

// Looks a control up by its object name. For several fields, such as "skello-api-name-2", that is
// also the name of the stored value.
template <class W>
W* child(QWidget& window, const QString& name) {
  return settingstest::childOf<W>(window, name);
}

// Clicks a tab of the tab bar with the mouse and lets the click's action run.
void clickTab(QTabWidget* tabs, int index) {
  QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, Qt::NoModifier, tabs->tabBar()->tabRect(index).center());
  QTest::qWait(0);
  QCoreApplication::processEvents();
}

// The control below `scope` with this accessible name.
template <class W>
W* spoken(QWidget& scope, const QString& accessible_name) {
  return settingstest::spokenChildOf<W>(scope, accessible_name);
}

// The variable is set before the site is built and stays set until the site is gone, since members
// are destroyed in reverse order.
class SettingsFrameTest : public ::testing::Test {
 protected:
  // The service is not installed: its panel reads "Not Exist" without touching systemd.
  testsupport::ScopedEnv control{"BS2_QUENDRA_SERVICE_CONTROL", std::string("process")};
  SettingsSite site;
};

// Nothing is stored beforehand, so each value read back below was written by the start itself. The
// connection fields show defaults without being stored as a connection, while the job timings and
// the first account's entries are written to the hive.
TEST_F(SettingsFrameTest, FirstStartOnAnEmptyHiveWritesTheDefaultsAndStaysLocked) {
  auto window = site.open();
  EXPECT_EQ(window->size(), QSize(570, 605));
  EXPECT_EQ(window->pos(), QPoint(0, 0));
  EXPECT_EQ(window->windowTitle(), "SKELLO To Biostar2 (V.1.1.03)");
  EXPECT_TRUE(child<QRadioButton>(*window, "RB_https")->isChecked());
  EXPECT_EQ(child<QLineEdit>(*window, "E_bs2_api_ip")->text(), ConnectionPanel::firstLocalAddress());
  EXPECT_EQ(child<QLineEdit>(*window, "E_bs2_api_port")->text(), "443");
  // 3002 goes with the https default; a connection stored as http gets 3000 instead, as a later
  // test shows.
  EXPECT_EQ(child<QLineEdit>(*window, "E_bs2_api_ta_port")->text(), "3002");
  EXPECT_EQ(child<QLabel>(*window, "L_bs2_api_header")->text(), "BIOSTAR2 API COMMUNICATION - UNAVAILABLE");
  // Timings are stored in minutes: the punch job starts at 00:00 and repeats after 5, the users
  // job starts at 00:02 and repeats after 30.
  EXPECT_EQ(site.getInteger("refresh-punch-timer-periodically-start-time"), 0);
  EXPECT_EQ(site.getInteger("refresh-users-timer-periodically-start-time"), 2);
  EXPECT_EQ(site.getInteger("refresh-punch-timer-periodically-repetitions"), 5);
  EXPECT_EQ(site.getInteger("refresh-users-timer-periodically-repetitions"), 30);
  EXPECT_EQ(site.getString("refresh-punch-timer-periodically-descripcio"), "Refresh punch");
  EXPECT_EQ(site.getString("refresh-users-timer-periodically-descripcio"), "Refresh users");
  EXPECT_EQ(site.getString(settings::skelloIdToBiostar(1)), "id");
  // exists is checked as well as the text, because reading back an empty string alone would not
  // tell a value written empty from one never written.
  EXPECT_TRUE(site.exists(settings::skelloFieldTitle(1)));
  EXPECT_EQ(site.getString(settings::skelloFieldTitle(1)), "");
  EXPECT_EQ(site.getString(settings::skelloCsnCard(1)), "");
  EXPECT_EQ(site.getString(settings::infoNumAccountsOf(1)), "{\"name\":\"\"}");
  EXPECT_FALSE(site.exists(settings::bs2_api_url)) << "a failed login stores nothing";
  TFAppConfig* frame = window->FAppConfig();
  for (QFrame* panel : frame->lbiSettings()) EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(frame->servicePanel()->isVisible());
  EXPECT_FALSE(window->FAppBottomPanel()->isVisible());
}

// A valid login and an unlocked window are separate states. The stored credentials make loginValid
// true and clear the header of its "UNAVAILABLE", but the settings stay hidden until the password
// is typed.
TEST_F(SettingsFrameTest, ValidStoredCredentialsLogInAtStartButTheWindowStartsLocked) {
  site.storeConnection();
  auto window = site.open();
  TFAppConfig* frame = window->FAppConfig();
  EXPECT_TRUE(frame->loginValid());
  EXPECT_EQ(child<QLabel>(*window, "L_bs2_api_header")->text(), "BIOSTAR2 API COMMUNICATION");
  EXPECT_TRUE(child<QLineEdit>(*window, "E_bs2_password")->text().isEmpty()) << "typed again to unlock";
  for (QFrame* panel : frame->lbiSettings()) EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(window->FAppBottomPanel()->isVisible());
}

TEST_F(SettingsFrameTest, APlacementOffTheScreenComesBackToTheEdge) {
  const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
  site.setInteger(settings::Left, 3000);
  site.setInteger(settings::Top, 40);
  site.setInteger(settings::Width, 400);
  site.setInteger(settings::Height, 300);
  // The case needs a desktop narrower than 3400 pixels, the stored left edge plus the width. On a
  // wider one the window would fit and the test would prove nothing, so it stops here.
  ASSERT_LT(desktop.width(), 3000 + 400);
  auto window = site.open();
  // Only the axis that is out of range is corrected: left goes from 3000 to 0, while the top of 40
  // and the stored size are kept.
  EXPECT_EQ(window->pos(), QPoint(0, 40));
  EXPECT_EQ(window->size(), QSize(400, 300));
  window->move(25, 30);
  window->close();  // Tancar stores the placement
  EXPECT_EQ(site.getInteger(settings::Left), 25);
  EXPECT_EQ(site.getInteger(settings::Top), 30);
  EXPECT_EQ(site.getInteger(settings::Width), 400);
  EXPECT_EQ(site.getInteger(settings::WindowState), 0);
}

TEST_F(SettingsFrameTest, TheOlderAddressIsSplitAndAnHttpLoginStoresTheEightValues) {
  const std::string port = std::to_string(site.biostar.port());
  site.setString(settings::bs2_api_protocol, "http");
  site.setString(settings::bs2_api_url, "http://127.0.0.1:" + port + "/api/");
  site.setString(settings::bs2_userid, "admin");
  auto window = site.open();
  EXPECT_EQ(child<QLineEdit>(*window, "E_bs2_api_ip")->text(), "127.0.0.1");
  // The port is stored by the start itself, before a login has succeeded.
  EXPECT_EQ(site.getString(settings::bs2_api_port), port) << "written at once";
  EXPECT_EQ(child<QLineEdit>(*window, "E_bs2_api_ta_port")->text(), "3000");
  EXPECT_FALSE(window->FAppConfig()->loginValid());

  // The login stores protocol, host, port, address, T&A port, T&A address, user and password. Both
  // addresses are built from their parts, with /api/ for the main one and /tna/ for the T&A one.
  ASSERT_TRUE(SettingsSite::login(*window));
  EXPECT_EQ(site.getString(settings::bs2_api_protocol), "http");
  EXPECT_EQ(site.getString(settings::bs2_api_ip), "127.0.0.1");
  EXPECT_EQ(site.getString(settings::bs2_api_url), "http://127.0.0.1:" + port + "/api/");
  EXPECT_EQ(site.getString(settings::bs2_api_ta_port), "3000");
  EXPECT_EQ(site.getString(settings::bs2_api_ta_url), "http://127.0.0.1:3000/tna/");
  EXPECT_EQ(site.getString(settings::bs2_userid), "admin");
  const std::string stored = site.getString(settings::bs2_password);
  EXPECT_NE(stored, SettingsSite::kPassword) << "never in the clear";
  // The stored text differs from the password, yet unscrambling gives it back, so the program can
  // log in at the next start without asking.
  EXPECT_EQ(TCrypt::Unscramble(stored), SettingsSite::kPassword);
  TFAppConfig* frame = window->FAppConfig();
  for (QFrame* panel : frame->lbiSettings()) EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(frame->servicePanel()->isVisible());
  EXPECT_TRUE(window->FAppBottomPanel()->isVisible());
  EXPECT_TRUE(frame->accessButton()->isEnabled());
  EXPECT_EQ(frame->servicePanel()->E_Service_Status()->text(), "Not Exist");
  EXPECT_EQ(frame->servicePanel()->Btn_Service()->text(), "Create");
}

// Logs in properly first, so that the failure has something to lose: visible panels and a stored
// password. The panels must go and the password must stay, or one typing error would break the
// connection at the next start.
TEST_F(SettingsFrameTest, AFailedLoginLocksAgainAndEnterInThePasswordFieldLogsIn) {
  site.storeConnection();
  auto window = site.open();
  ASSERT_TRUE(SettingsSite::login(*window));
  const std::string stored = site.getString(settings::bs2_password);
  auto* password = child<QLineEdit>(*window, "E_bs2_password");
  password->setText("wrong");
  QTest::keyClick(password, Qt::Key_Return);
  TFAppConfig* frame = window->FAppConfig();
  EXPECT_FALSE(frame->loginValid());
  EXPECT_EQ(child<QLabel>(*window, "L_bs2_api_header")->text(), "BIOSTAR2 API COMMUNICATION - UNAVAILABLE");
  for (QFrame* panel : frame->lbiSettings()) EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(window->FAppBottomPanel()->isVisible());
  EXPECT_FALSE(frame->accessButton()->isEnabled());
  EXPECT_EQ(site.getString(settings::bs2_password), stored) << "nothing stored on a failure";
  // Other prompts may have been shown; what is ruled out is that the last one reports a connection
  // that could not be saved, since a wrong password is not a storage failure.
  EXPECT_TRUE(site.prompts.shown().isEmpty() || site.prompts.shown().back().title != "Connection not saved");
  password->setText(SettingsSite::kPassword);
  // Key_Enter is the one on the numeric keypad and Key_Return the main one used above; both have
  // to log in.
  QTest::keyClick(password, Qt::Key_Enter);
  EXPECT_TRUE(frame->loginValid());
}

TEST_F(SettingsFrameTest, AccountNamesAreWrittenPerKeystrokeAndPlusAndMinusAddAndEndAccounts) {
  site.storeConnection();
  site.setString(settings::skelloApiName(1), "Barcelona");
  site.setString(settings::skelloApiName(2), "Canarias");
  site.setString(settings::skelloApiName(3), "Madrid");
  site.setString(settings::skelloApiUrl(3), "org-mad");
  site.setString(settings::skelloApiKey(3), TCrypt::Scramble("key-mad"));
  auto window = site.open();
  ASSERT_TRUE(SettingsSite::login(*window));
  auto* tabs = child<QTabWidget>(*window, "TC_skello");
  // The "+" and "-" tabs come after the accounts, so their indexes move with the number of
  // accounts: with three accounts they are 3 and 4, with two they are 2 and 3.
  ASSERT_EQ(tabs->count(), 5);  // 1, 2, 3, "+", "-"
  EXPECT_EQ(tabs->tabText(3), "+");
  EXPECT_EQ(child<QLineEdit>(*window, "skello-api-key-3")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(child<QLineEdit>(*window, "skello-api-key-3")->text(), "key-mad");

  auto* name2 = child<QLineEdit>(*window, "skello-api-name-2");
  name2->clear();
  // Typed without leaving the field or pressing Enter, so a value found in the hive can only have
  // been written while typing.
  QTest::keyClicks(name2, "La");
  EXPECT_EQ(site.getString(settings::skelloApiName(2)), "La");
  QTest::keyClicks(name2, "P");
  EXPECT_EQ(site.getString(settings::skelloApiName(2)), "LaP");

  // The answer has to be given before the click, because the question is asked and answered while
  // the click is being handled.
  site.prompts.answer(settingsui::PromptButton::No);
  clickTab(tabs, 4);  // "-", then No
  EXPECT_EQ(tabs->count(), 5) << "nothing is removed without a Yes";
  EXPECT_EQ(site.getString(settings::skelloApiName(3)), "Madrid");
  EXPECT_TRUE(site.prompts.lastText().startsWith("Remove account 3 \"Madrid\"?"))
      << site.prompts.lastText().toStdString();
  site.prompts.answer(settingsui::PromptButton::Yes);
  clickTab(tabs, 4);  // "-", then Yes
  EXPECT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->currentIndex(), 0);
  // Ending an account empties its name. The organisation stays in the hive, which is why it comes
  // back further down when account 3 is added again.
  EXPECT_EQ(site.getString(settings::skelloApiName(3)), "");
  QComboBox list;
  window->FAppConfig()->API_Multi_APIKey_GetList("skello", &list);
  // The list holds "Barcelona" and "LaP". Account 3 still has its other values, but without a name
  // it is not listed.
  EXPECT_EQ(list.count(), 2) << "the ended account no longer counts";

  // After the removal the tabs are 1, 2, "+", "-", so index 2 is now "+". The new account's tab
  // takes that index and becomes the current one.
  clickTab(tabs, 2);  // "+"
  EXPECT_EQ(tabs->count(), 5);
  EXPECT_EQ(tabs->currentIndex(), 2);
  EXPECT_EQ(tabs->tabText(2), "3");
  // The fields of the tab that was ended may still exist under the same name, so the last match is
  // taken, the one created most recently.
  auto* url3 = window->findChildren<QLineEdit*>("skello-api-url-3").last();
  EXPECT_EQ(url3->text(), "org-mad") << "left-over values reappear";
  EXPECT_EQ(window->findChildren<QLineEdit*>("skello-api-name-3").last()->text(), "");

  // With name 2 empty, reading stops after account 1. The combo box then holds "kept" and
  // "Barcelona", two items, and the selection stays on the first.
  name2->clear();
  EXPECT_EQ(site.getString(settings::skelloApiName(2)), "");
  QComboBox after;
  after.addItem("kept");
  window->FAppConfig()->API_Multi_BasicAutheticator_GetList("skello", &after);
  ASSERT_EQ(after.count(), 2) << "items already there stay; the list stops before the empty name";
  EXPECT_EQ(after.itemText(1), "Barcelona");
  EXPECT_EQ(after.currentIndex(), 0);
}

// From the keyboard: on the account tabs, the + key adds an account and the - key ends the last one after
// the same question as a click on "-".
TEST_F(SettingsFrameTest, ThePlusAndMinusKeysOnTheAccountTabsAddAndEndAccounts) {
  site.storeConnection();
  site.setString(settings::skelloApiName(1), "Barcelona");
  site.setString(settings::skelloApiName(2), "Canarias");
  auto window = site.open();
  ASSERT_TRUE(SettingsSite::login(*window));
  auto* tabs = child<QTabWidget>(*window, "TC_skello");
  ASSERT_EQ(tabs->count(), 4);  // 1, 2, "+", "-"
  // The keys belong to the tab bar, so it gets the focus; a + or - typed in one of the text fields
  // is not what this test is about.
  tabs->tabBar()->setFocus();
  // Opening and logging in may already have shown prompts, so the checks below compare with this
  // count and not with zero.
  const auto asked_before = site.prompts.shown().size();
  QTest::keyClick(tabs->tabBar(), Qt::Key_Plus);
  EXPECT_EQ(tabs->count(), 5);
  EXPECT_EQ(tabs->tabText(2), "3");
  EXPECT_EQ(site.prompts.shown().size(), asked_before) << "adding asks nothing";

  site.prompts.answer(settingsui::PromptButton::No);
  QTest::keyClick(tabs->tabBar(), Qt::Key_Minus);
  EXPECT_EQ(tabs->count(), 5) << "nothing is removed without a Yes";
  ASSERT_EQ(site.prompts.shown().size(), asked_before + 1);
  EXPECT_TRUE(site.prompts.lastText().startsWith("Remove account 3")) << site.prompts.lastText().toStdString();
  site.prompts.answer(settingsui::PromptButton::Yes);
  QTest::keyClick(tabs->tabBar(), Qt::Key_Minus);
  EXPECT_EQ(tabs->count(), 4);
  // The Delete key does the same as the minus key. The tab count goes from 4 to 5 with the plus
  // key, stays at 5 after No, then drops to 4 and to 3 with the two removals.
  site.prompts.answer(settingsui::PromptButton::Yes);
  QTest::keyClick(tabs->tabBar(), Qt::Key_Delete);
  EXPECT_EQ(tabs->count(), 3);
  EXPECT_EQ(site.getString(settings::skelloApiName(2)), "") << "account 2 ended";
  EXPECT_EQ(site.getString(settings::skelloApiName(1)), "Barcelona");
}

// The fields are found by what they show (their accessible names), not by value name: what the editor
// writes for account 2 must be what the service's readers take for account 2.
TEST_F(SettingsFrameTest, WhatTheEditorWritesForAnAccountIsWhatTheServiceReadsForIt) {
  site.storeConnection();
  site.setString(settings::skelloApiName(1), "Barcelona");
  // The quotes in the name are there for the JSON check below: put into the text unescaped, they
  // would end the string early.
  site.setString(settings::skelloApiName(2), "Shop \"A\"");
  site.setString(settings::info_num_accounts, "2");
  site.setString(settings::info_num_ta_devices, "0");
  site.setString(settings::info_skello_users, "0");
  auto window = site.open();
  ASSERT_TRUE(SettingsSite::login(*window));
  // Widget indexes start at 0, so 1 is the tab of account 2. The lookups below stay inside this
  // tab and cannot pick up a field of account 1.
  QWidget* tab = child<QTabWidget>(*window, "TC_skello")->widget(1);
  ASSERT_NE(tab, nullptr);
  auto* name = spoken<QLineEdit>(*tab, "Name of account 2");
  auto* organisation = spoken<QLineEdit>(*tab, "organisationId of account 2");
  auto* key = spoken<QLineEdit>(*tab, "X-API-Key of account 2");
  auto* title = spoken<QComboBox>(*tab, "to Biostar \"Title\" of account 2");
  auto* card = spoken<QComboBox>(*tab, "to Biostar \"CSN Card\" of account 2");
  ASSERT_TRUE(name && organisation && key && title && card);

  // The installation information of the account, written when its tab was built, as the vendor service
  // gets it: the name is a JSON string whatever it holds.
  TDM_Comuns comuns;
  // parse throws on malformed JSON, so the test fails here if the name was not escaped. The
  // accounts array also starts at 0, which makes entry 1 account 2.
  const auto info = nlohmann::ordered_json::parse(comuns.Info());
  EXPECT_EQ(info["accounts"][1]["name"], "Shop \"A\"");

  name->clear();
  QTest::keyClicks(name, "Canarias");
  QTest::keyClicks(organisation, "org-can");
  QTest::keyClicks(key, "k-123");
  title->setCurrentIndex(title->findText("HR Identity Num."));
  card->setCurrentIndex(card->findText("Pay Id.Num."));

  // The values are read through the registry and the service's own Account::Read, not through the
  // editor. A name that only the editor knows would therefore show up here as a missing value.
  auto reg = TAPIRegistry::Create(appIdentity().config_folder, false);
  EXPECT_EQ(reg->ReadString(settings::skelloApiName(2)), "Canarias");
  const auto account = employeesync::Account::Read(*reg, 2, "Canarias");
  EXPECT_EQ(account.organisation_id, "org-can");
  EXPECT_EQ(account.id_path, "id");
  // The combo boxes show captions, while the hive holds field paths: "HR Identity Num." is stored
  // as hrInformation.identityNumber. The id choice was not touched and keeps its default, "id".
  EXPECT_EQ(account.title_path, "hrInformation.identityNumber");
  EXPECT_EQ(account.csn_path, "profile.identity.payIdentificationNumber");
  EXPECT_EQ(TCrypt::Unscramble(reg->ReadString(settings::skelloApiKey(2))), "k-123");
  EXPECT_NE(reg->ReadString(settings::skelloApiKey(2)), "k-123") << "the key is stored scrambled";
  // A wrong account number in the editor could write to account 1 instead, so its organisation
  // must still be empty and its name unchanged.
  EXPECT_EQ(reg->ReadString(settings::skelloApiUrl(1)), "") << "account 1 is left alone";
  EXPECT_EQ(reg->ReadString(settings::skelloApiName(1)), "Barcelona");
}

// When the BioStar id is taken from another field than the Skello id, the title is set to the
// Skello id, stored at once and locked. Going back to "Skello Id." only unlocks the title choice.
TEST_F(SettingsFrameTest, TheBiostarIdChoiceLocksTheTitleChoice) {
  site.storeConnection();
  auto window = site.open();
  ASSERT_TRUE(SettingsSite::login(*window));
  auto* id = child<QComboBox>(*window, "skello_id_to_biostar_1");
  auto* title = child<QComboBox>(*window, "skello_field_title_1");
  ASSERT_EQ(id->count(), 3);
  ASSERT_EQ(title->count(), 4);
  EXPECT_EQ(title->currentText(), "<none>");
  EXPECT_TRUE(title->isEnabled());
  id->setCurrentIndex(id->findText("Pay Id.Num."));
  EXPECT_EQ(site.getString(settings::skelloIdToBiostar(1)), "profile.identity.payIdentificationNumber");
  EXPECT_EQ(title->currentText(), "Skello Id.");
  EXPECT_EQ(site.getString(settings::skelloFieldTitle(1)), "id");
  EXPECT_FALSE(title->isEnabled());
  id->setCurrentIndex(id->findText("Skello Id."));
  EXPECT_TRUE(title->isEnabled());
  EXPECT_EQ(site.getString(settings::skelloIdToBiostar(1)), "id");
}

// The lock also has to follow from stored values, without a click: an id taken from the identity
// number shows the title as "Skello Id." and disabled as soon as the window opens. No login is
// needed, since the fields are filled even while hidden.
TEST_F(SettingsFrameTest, AStoredCodeSelectsItsChoiceAndTheCsnCardChoiceIsWritten) {
  site.setString(settings::skelloCsnCard(1), "hrInformation.identityNumber");
  site.setString(settings::skelloIdToBiostar(1), "hrInformation.identityNumber");
  auto window = site.open();
  EXPECT_EQ(child<QComboBox>(*window, "skello_csn_card_1")->currentText(), "HR Identity Num.");
  EXPECT_EQ(child<QComboBox>(*window, "skello_field_title_1")->currentText(), "Skello Id.");
  EXPECT_FALSE(child<QComboBox>(*window, "skello_field_title_1")->isEnabled());
}

// 1440 minutes are 24:00, one past the last time of day, 23:59 or 1439, so the value is replaced
// by 5. "every hour" is not an integer and becomes 30. The start time of 75 is in range and is
// kept, shown as 01:15.
TEST_F(SettingsFrameTest, TimesOutOfRangeOrNotIntegersAreReplacedByTheDefault) {
  site.setInteger("refresh-punch-timer-periodically-repetitions", 1440);
  site.setString("refresh-users-timer-periodically-repetitions", "every hour");
  site.setInteger("refresh-users-timer-periodically-start-time", 75);
  auto window = site.open();
  EXPECT_EQ(site.getInteger("refresh-punch-timer-periodically-repetitions"), 5);
  EXPECT_EQ(site.getInteger("refresh-users-timer-periodically-repetitions"), 30);
  auto* start = child<QTimeEdit>(*window, "refresh-users-timer-periodically-start-time");
  EXPECT_EQ(start->time(), QTime(1, 15));
  auto* repeat = child<QTimeEdit>(*window, "refresh-punch-timer-periodically-repetitions");
  // The editor raises 00:00 to its minimum, and it is the raised value that is stored, so a
  // repetition of 0 minutes cannot come from here.
  repeat->setTime(QTime(0, 0));  // below the minimum of 00:01
  EXPECT_EQ(repeat->time(), QTime(0, 1));
  EXPECT_EQ(site.getInteger("refresh-punch-timer-periodically-repetitions"), 1);
  // 2 hours and 30 minutes are stored as 2 * 60 + 30 = 150.
  repeat->setTime(QTime(2, 30));
  EXPECT_EQ(site.getInteger("refresh-punch-timer-periodically-repetitions"), 150);
}

// One button works both ways, so the second click has to mask the password again.
TEST_F(SettingsFrameTest, TheRevealButtonTogglesTheMasking) {
  auto window = site.open();
  auto* password = child<QLineEdit>(*window, "E_bs2_password");
  auto* reveal = child<QAbstractButton>(*window, "Btn_bs2_password");
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  reveal->click();
  EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
  reveal->click();
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
}

// A BioStar 2 over HTTPS whose certificate is not trusted: the Part's header and, under the fields, the
// TLS error in words with the two fields that decide it; with the certificate as CA file the login works.
TEST_F(SettingsFrameTest, AnUntrustedCertificateIsToldWithTheFieldsToLookAt) {
  const std::string certs = std::string(QUENDRA_SOURCE_DIR) + "/tools/sim/certs/";
  // A second BioStar fake is started here because this one needs a certificate and key. The
  // protocol and port written below replace those from storeConnection, so the order of these
  // calls matters; the rest of the stored connection is kept.
  sim::BioStarFake tls(certs + "test_cert.pem", certs + "test_key.pem");
  tls.start();
  site.storeConnection();
  site.setString(settings::bs2_api_protocol, "https");
  site.setString(settings::bs2_api_port, std::to_string(tls.port()));
  auto window = site.open();
  EXPECT_FALSE(window->FAppConfig()->loginValid());
  EXPECT_EQ(child<QLabel>(*window, "L_bs2_api_header")->text(), "BIOSTAR2 API COMMUNICATION - UNAVAILABLE");
  // The label is fetched once and used again after the login, when it must be hidden.
  QLabel* cause = window->FAppConfig()->connectionPanel()->causeLabel();
  EXPECT_TRUE(cause->isVisible());
  EXPECT_TRUE(cause->text().startsWith("The BioStar 2 server's certificate was not accepted ("))
      << cause->text().toStdString();
  EXPECT_TRUE(cause->text().contains("\"CA file:\"") && cause->text().contains("\"Skip certificate check\""));
  // The message is shown on screen, so the stored password must not be part of it.
  EXPECT_FALSE(cause->text().contains(SettingsSite::kPassword));

  // The server's own certificate is given as CA file, which is enough for the check to accept it.
  // Verification stays on; only the file differs from the failed attempt.
  QTest::keyClicks(child<QLineEdit>(*window, "E_bs2_api_ca_file"),
                   QString::fromStdString(certs + "test_cert.pem"));
  EXPECT_TRUE(SettingsSite::login(*window));
  EXPECT_FALSE(cause->isVisible());
}

// After No, the box must be unchecked again and nothing may be stored, not even a value meaning
// "off", which is why exists is used. The same click with Yes leaves it checked.
TEST_F(SettingsFrameTest, TurningCertificateVerificationOffAsksFirst) {
  auto window = site.open();
  auto* no_verify = child<QAbstractButton>(*window, "CB_bs2_api_tls_no_verify");
  site.prompts.answer(settingsui::PromptButton::No);
  no_verify->click();
  EXPECT_FALSE(no_verify->isChecked());
  EXPECT_FALSE(site.exists(settings::bs2_api_tls_no_verify));
  site.prompts.answer(settingsui::PromptButton::Yes);
  no_verify->click();
  EXPECT_TRUE(no_verify->isChecked());
  EXPECT_EQ(site.prompts.shown().back().title, "Certificate verification");
  // The path of the CA file is stored as it is typed; no login follows in this test.
  auto* ca = child<QLineEdit>(*window, "E_bs2_api_ca_file");
  QTest::keyClicks(ca, "/etc/ssl/bs2.pem");
  EXPECT_EQ(site.getString(settings::bs2_api_ca_file), "/etc/ssl/bs2.pem");
}

// The first argument is the program's name, as in argv; the language code is what stands after the
// equals sign.
TEST_F(SettingsFrameTest, ALanguageArgumentIsStored) {
  auto window = site.open({"BS2_Quendra_Settings", "/language=ESP"});
  EXPECT_EQ(site.getString(settings::language), "ESP");
}

// Does without the fixture, because the hive has to be broken before the window is built. Scripted
// prompts are installed first, so the message is recorded instead of waiting for a click.
TEST(SettingsFrameStartTest, AHiveThatIsNotADatabaseGivesTheAdministratorMessageAndEnds) {
  testsupport::TempHive hive;
  settingstest::ScriptedPrompts prompts;
  SettingsModules modules;
  const std::string broken = (hive.folder() / "broken.db").string();
  { std::ofstream(broken) << "this is not a database\n"; }
  // Points the registry at the broken file, and only until the test ends.
  testsupport::ScopedEnv registry("BS2_QUENDRA_REGISTRY", broken);
  try {
    // The constructor itself must fail: StartupAborted is the one accepted way out, while an
    // opened window or another exception counts as a failure.
    TFMain window(modules, {});
    ADD_FAILURE() << "the window opened";
  } catch (const StartupAborted&) {
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  ASSERT_FALSE(prompts.shown().isEmpty());
  const QString text = prompts.shown().back().text;
  EXPECT_TRUE(text.startsWith("\"SKELLO To Biostar2\" must be executed as Administrator !"))
      << text.toStdString();
  // The message has to name the file, so that the administrator knows which one could not be used.
  EXPECT_TRUE(text.contains(QString::fromStdString(broken)));
  std::ifstream in(broken);
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The start must leave the file byte for byte as it was. Creating a new database over it would
  // destroy whatever could still be recovered.
  EXPECT_EQ(kept, "this is not a database\n") << "nothing is lost";
}

}  // namespace
