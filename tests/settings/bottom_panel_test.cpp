// The bottom panel through the real window: the visibility and enabling table on each page, the language
// choice, the help menu, URLDecode.
#include "settings/app/bottom_panel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "settings/config/app_config.h"
#include "settings/widgets/net_encoding.h"
#include "shared/foundation/settings_index.h"
#include "support/settings_site.h"

namespace {

using settingstest::SettingsSite;

// Each test stores its settings first, then opens the real main window through unlocked() and
// works on the panel with mouse clicks, combo changes or menu actions. The settings have to be in
// place before that call, because the window is created and logged in there.
class BottomPanelTest : public ::testing::Test {
 protected:
  // An opener set by a test holds that test's locals by reference, so it is replaced before the
  // next test.
  void TearDown() override { settingsui::setUrlOpener({}); }
  std::unique_ptr<TFMain> unlocked() {
    site.storeConnection();
    site.storeSkelloAccount();  // the access button checks it before the application page opens
    auto window = site.open();
    // A failed login is recorded but does not stop the helper: the ASSERT macros need a function
    // returning void, and this one returns the window.
    EXPECT_TRUE(SettingsSite::login(*window));
    return window;
  }
  // Declared before site, so the variable is set before the site is built and is still set while
  // the site is destroyed.
  testsupport::ScopedEnv control_{"BS2_QUENDRA_SERVICE_CONTROL", std::string("process")};
  SettingsSite site;
};

TEST_F(BottomPanelTest, ImagesAndButtonsFollowThePageShown) {
  auto window = unlocked();
  TFAppBottomPanel* p = window->FAppBottomPanel();
  // The rows below are filled by position, so this member order, the order in the row lambda and
  // the order of the literals must change together.
  struct Row {
    bool access, config, config_on, settings, settings_on, test, test_on, user, user_on, refresh;
  };
  // Reads the panel anew at each call, so expect() compares the state after the latest click.
  auto row = [&] {
    return Row{p->Btn_AccesAplicacio()->isVisible(),
               p->imgConfig()->isVisible(),
               p->imgConfig()->isEnabled(),
               p->imgSettings()->isVisible(),
               p->imgSettings()->isEnabled(),
               p->imgTest()->isVisible(),
               p->imgTest()->isEnabled(),
               p->imgUserIdChange()->isVisible(),
               p->imgUserIdChange()->isEnabled(),
               p->btnRefresh_A()->isVisible()};
  };
  auto expect = [&](const Row& want, const char* page) {
    const Row got = row();
    EXPECT_EQ(got.access, want.access) << page;
    EXPECT_EQ(got.config, want.config) << page;
    EXPECT_EQ(got.config_on, want.config_on) << page;
    EXPECT_EQ(got.settings, want.settings) << page;
    EXPECT_EQ(got.settings_on, want.settings_on) << page;
    EXPECT_EQ(got.test, want.test) << page;
    EXPECT_EQ(got.test_on, want.test_on) << page;
    EXPECT_EQ(got.user, want.user) << page;
    EXPECT_EQ(got.user_on, want.user_on) << page;
    EXPECT_EQ(got.refresh, want.refresh) << page;
    EXPECT_FALSE(p->imgAplicacio()->isVisible()) << "no application page is given";
  };
  // Visibility and enabling are separate: on this page the settings, test and user images are
  // hidden yet still report enabled.
  expect({true, false, false, false, true, false, true, false, true, false}, "configuration");
  QTest::mouseClick(p->Btn_AccesAplicacio(), Qt::LeftButton);
  ASSERT_EQ(window->TC()->currentWidget(), window->TI_aplicacio());
  // The image of the page being shown stays visible but is disabled, here settings. The test and
  // user-id pages below follow the same pattern.
  expect({false, true, true, true, false, true, true, true, true, true}, "application settings");
  QTest::mouseClick(p->imgTest(), Qt::LeftButton);
  ASSERT_EQ(window->TC()->currentWidget(), window->TI_test());
  expect({false, true, false, true, true, true, false, true, true, false}, "test");
  QTest::mouseClick(p->imgUserIdChange(), Qt::LeftButton);
  ASSERT_EQ(window->TC()->currentWidget(), window->TI_user_id_change());
  expect({false, true, false, true, true, true, true, true, false, false}, "user-id change");
  // The configuration image is enabled on the application settings page but not on the user-id
  // page, so the way back goes through the settings image first.
  QTest::mouseClick(p->imgSettings(), Qt::LeftButton);
  QTest::mouseClick(p->imgConfig(), Qt::LeftButton);
  EXPECT_EQ(window->TC()->currentWidget(), window->TI_config());
  EXPECT_FALSE(p->isVisible()) << "the configuration image returns to the locked view";
  EXPECT_EQ(p->btnRefresh_A()->toolTip(), "Refresh");
}

TEST_F(BottomPanelTest, AnUnknownLanguageShowsEnglishUntilTheAdministratorChooses) {
  // "FRA" is not among the languages the combo can show. The display falls back to ENG, but
  // opening the window must not write that fallback to the setting.
  site.setString(settings::language, "FRA");
  site.setString(settings::help, "[{\"name_ENG\":\"Manual\",\"url_ENG\":\"https://example.com/en.pdf\"}]");
  auto window = unlocked();
  QComboBox* language = window->FAppBottomPanel()->CB_Language();
  EXPECT_EQ(language->currentText(), "ENG");
  EXPECT_EQ(site.getString(settings::language), "FRA");
  // The choice by the administrator is what replaces the stored value.
  language->setCurrentIndex(language->findText("ESP"));
  EXPECT_EQ(site.getString(settings::language), "ESP");
}

TEST_F(BottomPanelTest, TheHelpMenuListsTheDocumentsOfTheLanguage) {
  site.setString(settings::language, "ENG");
  // Of the three entries one makes a menu item for ENG: the second has just a CAT name, and the
  // third has an ENG name but no address.
  site.setString(settings::help,
                 "[{\"name_ENG\":\"Manual\",\"url_ENG\":\"https://example.com/en.pdf\"},"
                 "{\"name_CAT\":\"Manual CAT\"},{\"name_ENG\":\"No address\"}]");
  QString opened;
  // Records the address and reports success, so no browser is started.
  settingsui::setUrlOpener([&](const QString& url) {
    opened = url;
    return true;
  });
  auto window = unlocked();
  TFAppBottomPanel* p = window->FAppBottomPanel();
  ASSERT_EQ(p->PUpMnu_help()->actions().size(), 1);
  EXPECT_EQ(p->PUpMnu_help()->actions()[0]->text(), "Manual");
  EXPECT_TRUE(p->imgHelp()->isVisible());
  p->PUpMnu_help()->actions()[0]->trigger();
  EXPECT_EQ(opened, "https://example.com/en.pdf");
}

TEST_F(BottomPanelTest, AHelpValueThatIsNotJsonHidesLanguageAndHelp) {
  // The broken value still lets the window open and log in; the panel then hides both the language
  // combo and the help image.
  site.setString(settings::help, "{not json");
  auto window = unlocked();
  EXPECT_FALSE(window->FAppBottomPanel()->CB_Language()->isVisible());
  EXPECT_FALSE(window->FAppBottomPanel()->imgHelp()->isVisible());
}

TEST(URLDecodeTest, DecodesEscapesAndTheApostropheEntity) {
  // %27 gives an apostrophe, %41 gives A, &#39; gives an apostrophe as well, and the two bytes
  // %C3%A9 together form one UTF-8 character, so decoding has to join bytes before it makes text.
  EXPECT_EQ(TAPINetEncoding::URLDecode("l%27%41pp &#39;ok&#39; %C3%A9"), QString::fromUtf8("l'App 'ok' é"));
  // A percent sign without two hex digits after it raises an error and is not passed through as
  // text.
  EXPECT_THROW(TAPINetEncoding::URLDecode("100%"), std::runtime_error);
}

}  // namespace
