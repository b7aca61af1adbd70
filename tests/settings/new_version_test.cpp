// The version upgrade: the comparison at start and on a double-click, the dialog's language filtering,
// placeholders and link, and "Yes" without a service.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "settings/config/app_config.h"
#include "settings/config/service_panel.h"
#include "settings/dialogs/new_version_dialog.h"
#include "settings/widgets/net_encoding.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "support/find_child.h"
#include "support/settings_site.h"

namespace {

using settingstest::SettingsSite;

class NewVersionTest : public ::testing::Test {
 protected:
  void SetUp() override {  // the identity TFMain fixes, for the tests that open no window
    if (!appIdentityReady()) {
      InitAppIdentity("Quendra", "SKELLO To Biostar2", "V.1.1.03", ">> Parameters SKELLO T&&A Service >>",
                      true);
    }
  }
  void TearDown() override {
    newversion::setRunner({});
    settingsui::setUrlOpener({});
  }
  // Counts the dialogs shown and cancels them.
  void countDialogs() {
    newversion::setRunner([this](TFNewVersion& dialog) {
      ++shown_;
      last_text_ = dialog.M_NewVersion()->toPlainText();
      last_title_ = dialog.windowTitle();
      return static_cast<int>(QDialog::Rejected);
    });
  }
  testsupport::ScopedEnv control_{"BS2_QUENDRA_SERVICE_CONTROL", std::string("process")};
  SettingsSite site;
  int shown_ = 0;
  QString last_text_;
  QString last_title_;
};

TEST_F(NewVersionTest, TheCheckAtStartOffersOnlyANewerVersionTheDoubleClickAlways) {
  countDialogs();
  const struct {
    const char* latest;
    int at_start;
  } cases[] = {{"V.1.1.04", 1}, {"V.1.1.03", 0}, {"V.1.0.99", 0}, {"V.2.0.00", 1}};
  for (const auto& c : cases) {
    shown_ = 0;
    site.setString(settings::version, c.latest);
    site.vendor.setLatestVersion("Quendra", c.latest, "");
    auto window = site.open();
    EXPECT_EQ(shown_, c.at_start) << c.latest;
    window->FAppConfig()->TryUpgradeVersion(window->FAppConfig()->servicePanel());
    EXPECT_EQ(shown_, c.at_start + 1) << c.latest;
    EXPECT_EQ(last_title_, QString("SKELLO To Biostar2 (V.1.1.03) -> New Version: ") + c.latest);
    EXPECT_EQ(last_text_,
              QString("Version ") + c.latest +
                  " is available for \"SKELLO To Biostar2\".\nDo you want to upgrade your license?");
  }
}

TEST_F(NewVersionTest, NoLatestVersionOrGarbageFromTheVendorServiceShowsNoDialog) {
  countDialogs();
  site.vendor.setLatestVersion("Quendra", "V.1.1.04", "text");
  { auto window = site.open(); }  // "version" not set in the hive: nothing to compare
  EXPECT_EQ(shown_, 0);
  site.setString(settings::version, "V.1.1.04");
  site.vendor.addFault({"/", "", 200, std::string("<html>garbage</html>"), "text/html"});
  auto window = site.open();
  EXPECT_EQ(shown_, 0);
  ASSERT_FALSE(site.prompts.shown().isEmpty()) << "the failed check is reported and start-up goes on";
  EXPECT_EQ(site.prompts.shown().back().title, "Version check");
  EXPECT_TRUE(window->isVisible());
}

TEST_F(NewVersionTest, TheReleaseTextIsFilteredByLanguageAndItsPlaceholdersFilled) {
  const QString text =
      "[ENG]Version %25s is ready.\r\n[ESP]La versi%C3%B3n %25s para %25s est%C3%A1 lista.\r\n"
      "Download: [https://example.com/get] (%26#39;now%26#39;)";
  EXPECT_EQ(TFNewVersion::releaseText(text, "ESP", "V.1.1.04"),
            QString::fromUtf8("La versión V.1.1.04 para SKELLO To Biostar2 está lista.\r\n"
                              "Download: [https://example.com/get] ('now')"));
  EXPECT_EQ(TFNewVersion::releaseText(text, "", "V.1.1.04"),
            "Version V.1.1.04 is ready.\r\nDownload: [https://example.com/get] ('now')");
  EXPECT_THROW(TFNewVersion::releaseText("%25s %25s %25s", "ENG", "V.1"), std::runtime_error);
  EXPECT_EQ(TFNewVersion::releaseText("100% sure: %s", "ENG", "V.2"), "100% sure: V.2")
      << "a text that is not URL-encoded is kept";
}

TEST_F(NewVersionTest, YesWithoutAnInstalledServiceSaysSoAndStaysOpen) {
  site.storeConnection();
  site.setString(settings::version, "V.1.1.04");
  site.vendor.setLatestVersion("Quendra", "V.1.1.04", "See [https://example.com/x]");
  int opened = 0;
  settingsui::setUrlOpener([&](const QString&) { return ++opened > 0; });
  bool stayed_open = false;
  newversion::setRunner([&](TFNewVersion& dialog) {
    QTest::mouseClick(dialog.btnOk(), Qt::LeftButton);
    stayed_open = dialog.result() != QDialog::Accepted;
    QTest::mouseClick(dialog.btnCancel(), Qt::LeftButton);
    return dialog.result();
  });
  auto window = site.open();
  EXPECT_TRUE(stayed_open);
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(window->closeRequested());
  ASSERT_FALSE(site.prompts.shown().isEmpty());
  EXPECT_EQ(site.prompts.shown().back().text, "MORVANE: ERROR Stopping Service");
}

// The double-click on the service image (and Space or Enter on it) with a vendor service that cannot be
// asked or answers nonsense: the administrator is told what failed and what to check; nothing aborts.
TEST_F(NewVersionTest, AFailedCheckFromTheServiceImageIsToldNotRaised) {
  countDialogs();
  site.storeConnection();
  enum class Trouble { ClosedPort, NoRows, BadVersion };
  const struct {
    Trouble trouble;
    const char* cause;
  } cases[] = {{Trouble::NoRows, "\"rows\""},
               {Trouble::BadVersion, "\"1.2\" is not a valid version"},
               {Trouble::ClosedPort, "ERROR POST-> apiMorvaneKeepAlive.ultima_versio:"}};  // the last
  for (const auto& c : cases) {
    site.setString(settings::version, "V.1.1.03");
    site.vendor.setLatestVersion("Quendra", "V.1.1.03", "");
    auto window = site.open();
    ASSERT_TRUE(SettingsSite::login(*window));
    if (c.trouble == Trouble::ClosedPort) site.vendor.stop();
    if (c.trouble == Trouble::NoRows)
      site.vendor.addFault({"/", "", 200, std::string("{\"result\":true}"), "application/json"});
    if (c.trouble == Trouble::BadVersion) site.setString(settings::version, "1.2");
    auto* image = settingstest::childOf<QToolButton>(*window, "img_service");
    ASSERT_TRUE(image->isVisible());
    for (int way = 0; way < 3; ++way) {
      site.prompts.clear();
      if (way == 0) QTest::mouseDClick(image, Qt::LeftButton);
      if (way == 1) QTest::keyClick(image, Qt::Key_Space);
      if (way == 2) QTest::keyClick(image, Qt::Key_Enter);
      ASSERT_EQ(site.prompts.shown().size(), 1) << c.cause << " way " << way;
      const QString text = site.prompts.lastText();
      EXPECT_EQ(site.prompts.shown().back().title, "Version check");
      EXPECT_TRUE(text.startsWith("The check for a new version failed:")) << text.toStdString();
      EXPECT_TRUE(text.contains(c.cause)) << text.toStdString();
      EXPECT_TRUE(text.contains("vendor-service-url")) << "what to check";
    }
    EXPECT_EQ(shown_, 0);
    site.vendor.clearFaults();
  }
}

}  // namespace
