// The account check and the loading of the application settings page: shop lists per account, the
// collected errors, the seven loading steps with their independent failures, the Skello access test.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>

#include "settings/pages/device_editor.h"
#include "settings/pages/device_key_row.h"
#include "settings/pages/device_tile.h"
#include "shared/foundation/settings_index.h"
#include "support/app_page_fixture.h"

namespace {

using settingstest::AppPageFixture;
using settingsui::PromptButton;
using settingsui::PromptKind;

// The constructor seeds one selected device and the shops of org-1 before each test body runs, so
// a test adds just its own accounts, faults or wrong values and then calls clickAccess(). That
// call runs the account check and, when no account has failed, the loading of the page. The
// outcome is read from the stored settings, the recorded prompts and the filled tabs.
class AccountCheckTest : public ::testing::Test {
 protected:
  AccountCheckTest() {
    page.addDevice("541", "Entrance", true);
    page.site.skello().addShop("org-1", "shop-A", "Barcelona");
    page.site.skello().addShop("org-1", nullptr, "Head office");  // no shop id: left out
    // A numeric shop id. It has to end up as the quoted text "77" in the stored list, next to the
    // id that was text from the start.
    page.site.skello().addShop("org-1", 77, "Girona");
  }
  // The names of the shop combo of key 1 in the editor of device 541.
  QStringList editorShops() {
    QStringList names;
    // The combo can be read while the editor is open, so the names are collected inside the
    // runner. Returning false ends the editor without accepting it.
    deviceeditor::setRunner([&](TFDeviceParameters& editor) {
      QComboBox* shops = editor.row(1)->shopCombo();
      // Without shops the row has no combo at all; the null test then leaves the list empty.
      for (int i = 0; shops != nullptr && i < shops->count(); ++i) names << shops->itemText(i);
      return false;
    });
    page.devices->tile("541")->Seleccionar_SelectEditFullDeviceParameters();
    // The runner holds the local list by reference, so it must be gone before this method returns.
    deviceeditor::setRunner({});
    return names;
  }
  QStringList comboItems(QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
    return items;
  }
  AppPageFixture page;
  // An alias into page, which is why page is declared above it.
  testsupport::SiteFixture& site = page.site;
};

TEST_F(AccountCheckTest, OneAccountStoresItsShopsAndLoadsThePageWithPlainShopNames) {
  page.clickAccess();
  EXPECT_TRUE(page.prompts.shown().isEmpty()) << page.prompts.lastText().toStdString();
  // Ids are stored in quotes and joined by commas. "Head office" has a null id and leaves no empty
  // entry behind.
  EXPECT_EQ(site.getString(settings::infoShopIds(1)), "\"shop-A\",\"77\"");
  // The page's own combo lists ids, while the combo in the device editor (below) lists names for
  // the same two shops.
  EXPECT_EQ(comboItems(page.shops), (QStringList{"shop-A", "77"}));
  EXPECT_EQ(page.shops->currentIndex(), 0);
  EXPECT_EQ(comboItems(page.accounts), QStringList{"Main"});
  EXPECT_EQ(page.login_tries, 1);
  EXPECT_EQ(page.page_shown, 1);
  EXPECT_EQ(page.devices->tiles().size(), 1);
  EXPECT_NE(page.groups->item("userGroup_1"), nullptr);
  EXPECT_TRUE(page.options->isEnabled());
  EXPECT_EQ(editorShops(), (QStringList{"Barcelona", "Girona"}));

  page.clickAccess();  // a refresh rebuilds the tabs; the shop combo is never cleared
  // Still one tile and two shop entries: the second load must replace the tile and must not append
  // ids that the combo already holds.
  EXPECT_EQ(page.devices->tiles().size(), 1);
  EXPECT_EQ(comboItems(page.shops), (QStringList{"shop-A", "77"}));
}

TEST_F(AccountCheckTest, TwoAccountsListEveryShopWithItsAccountName) {
  site.configureAccount(2, "Second", "org-2", "key-2");
  site.skello().addShop("org-2", "shop-Z", "Paris");
  page.clickAccess();
  ASSERT_TRUE(page.prompts.shown().isEmpty()) << page.prompts.lastText().toStdString();
  EXPECT_EQ(site.getString(settings::infoShopIds(2)), "\"shop-Z\"");
  EXPECT_EQ(comboItems(page.shops), (QStringList{"shop-A", "77", "shop-Z"}));
  // With two accounts each name gets its account in brackets, so "Barcelona" becomes "Barcelona
  // [Main]". The test above expects the bare name for a single account.
  EXPECT_EQ(editorShops(), (QStringList{"Barcelona [Main]", "Girona [Main]", "Paris [Second]"}));
}

TEST_F(AccountCheckTest, AWrongOrganisationIsReportedAndThePageIsNotLoaded) {
  site.configureAccount(2, "Lost", "org-2", "key-2");
  // Set after configureAccount(), which would otherwise leave the account with the matching value
  // org-2.
  site.setString(settings::skelloApiUrl(2), "org-wrong");
  page.clickAccess();
  ASSERT_EQ(page.prompts.shown().size(), 1);
  const auto& warning = page.prompts.shown().front();
  EXPECT_EQ(warning.kind, PromptKind::Warning);
  EXPECT_EQ(warning.buttons, QList<PromptButton>{PromptButton::Close});
  EXPECT_TRUE(warning.text.startsWith("ERROR API ACCESS with Account: \"Lost\"\r\n\r\n"))
      << warning.text.toStdString();
  EXPECT_EQ(site.getString(settings::infoShopIds(1)), "\"shop-A\",\"77\"") << "the good account still counts";
  // One failed account is enough to stop the loading: no login is tried, no tile is built and the
  // options stay disabled, although account 1 passed and its shops were stored.
  EXPECT_EQ(page.page_shown, 0);
  EXPECT_EQ(page.login_tries, 0);
  EXPECT_TRUE(page.devices->tiles().isEmpty());
  EXPECT_FALSE(page.options->isEnabled());
}

// The Part's line per account, then the cause: which installation values are missing and how to set them,
// or the failure's own text and what to check.
TEST_F(AccountCheckTest, AFailedCheckSaysWhyAndWhatToDo) {
  // First cause: an emptied installation value. The prompt has to name the setting itself.
  site.setString(settings::endpoint_organisations, "");
  page.clickAccess();
  ASSERT_EQ(page.prompts.shown().size(), 1);
  QString text = page.prompts.lastText();
  EXPECT_TRUE(text.startsWith("ERROR API ACCESS with Account: \"Main\"\r\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("The installation value(s) \"endpoint_organisations\" are missing"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("\"BS2_Quendra config import FILE\""));

  // Second cause: the endpoint is put back first, so the wrong organisation is all that can fail
  // and the text about installation values must disappear.
  site.setString(settings::endpoint_organisations, site.skello().organisationsUrl());
  site.setString(settings::skelloApiUrl(1), "org-wrong");
  // Without this the size check below would also count the prompt of the first click.
  page.prompts.clear();
  page.clickAccess();
  ASSERT_EQ(page.prompts.shown().size(), 1);
  text = page.prompts.lastText();
  EXPECT_FALSE(text.contains("installation value")) << text.toStdString();
  EXPECT_TRUE(text.contains("\"Main\": ")) << "the failure's own text";
  EXPECT_TRUE(text.contains("organisationId and X-API-Key")) << text.toStdString();
}

TEST_F(AccountCheckTest, AnAnswerWithoutNetworkStoresNothingAndReportsNothing) {
  // A value from an earlier check, stored so that an overwrite or a clearing would show.
  site.setString(settings::infoShopIds(1), "\"old\"");
  // The answer has status 0 but carries a body that is valid JSON, so parsing alone does not
  // reveal the failure.
  site.skello().addFault(
      settingstest::fault("/v1/organisations/org-1/config", 0, "{\"data\":{\"id\":\"org-1\"}}"));
  page.clickAccess();
  EXPECT_TRUE(page.prompts.shown().isEmpty()) << page.prompts.lastText().toStdString();
  EXPECT_EQ(site.getString(settings::infoShopIds(1)), "\"old\"");
  // Nothing was collected as an error, so the page loads as usual, with its device tile but
  // without shops.
  EXPECT_EQ(page.page_shown, 1);
  EXPECT_EQ(page.devices->tiles().size(), 1);
  EXPECT_TRUE(editorShops().isEmpty()) << "no shop column without shops";
}

TEST_F(AccountCheckTest, TheTwoTabsFailIndependently) {
  // The groups request fails while the device request still works, so one prompt appears and the
  // device tile is built.
  site.biostar().addFault(settingstest::fault("/api/user_groups", 500));
  page.clickAccess();
  ASSERT_EQ(page.prompts.shown().size(), 1);
  EXPECT_TRUE(page.prompts.lastText().startsWith("ERROR getUserGroupsList:"))
      << page.prompts.lastText().toStdString();
  EXPECT_EQ(page.devices->tiles().size(), 1);
  EXPECT_EQ(page.page_shown, 1);

  site.biostar().clearFaults();
  page.prompts.clear();
  // The reverse case: the device list is not JSON. The old fault has to be cleared first, or both
  // tabs would fail.
  site.biostar().addFault(settingstest::fault("/api/devices", 0, "<html>garbage</html>"));
  page.clickAccess();
  ASSERT_FALSE(page.prompts.shown().isEmpty());
  // The last prompt is the one compared; the number of prompts is left open here.
  EXPECT_TRUE(page.prompts.shown().back().text.startsWith("ERROR getDeviceList:"))
      << page.prompts.shown().back().text.toStdString();
  // The tile of the first click must not survive the failed reload, while the group item is there
  // again.
  EXPECT_TRUE(page.devices->tiles().isEmpty());
  EXPECT_NE(page.groups->item("userGroup_1"), nullptr);
}

TEST_F(AccountCheckTest, TheSkelloAccessTestShowsOkOrNok) {
  QPushButton button("Test");
  // The result is written on the button that is passed in, and the number selects the account: 1
  // has a matching organisation, 2 gets a wrong one below.
  page.check->VerifySkelloAPIAccessClick(&button, 1);
  EXPECT_EQ(button.text(), "Ok");
  site.configureAccount(2, "Lost", "org-2", "key-2");
  site.setString(settings::skelloApiUrl(2), "org-wrong");
  page.check->VerifySkelloAPIAccessClick(&button, 2);
  EXPECT_EQ(button.text(), "Nok");
}

TEST_F(AccountCheckTest, AnOrganisationIdStaysInsideItsPathSegment) {
  // Every slash becomes %2F, the question mark %3F and the equals sign %3D, while the dots stay.
  // The whole id is thus one segment between the organisations address and "/config", and can
  // neither add path steps nor start a query.
  site.setString(settings::skelloApiUrl(1), "org-1/../../v1/employees?x=");
  EXPECT_EQ(organisationConfigUrl(1),
            site.skello().organisationsUrl() + "/org-1%2F..%2F..%2Fv1%2Femployees%3Fx%3D/config");
}

}  // namespace
