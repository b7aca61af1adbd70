// Start-up never freezes: the window is shown before the version check and the automatic login, which run
// off the UI thread with the busy strip; a close request while one of them hangs ends the program promptly
// (the call cut short) and stores nothing of it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <memory>

#include "settings/app/main_window.h"
#include "settings/config/app_config.h"
#include "settings/widgets/off_ui_call.h"
#include "shared/foundation/settings_index.h"
#include "support/find_child.h"
#include "support/settings_site.h"

namespace {

using settingstest::SettingsSite;

// A fault that never answers (until the fake stops).
sim::Fault hang(const std::string& prefix) {
  sim::Fault fault;
  fault.path_prefix = prefix;
  fault.delay = std::chrono::hours(24);
  return fault;
}

class StartupTest : public ::testing::Test {
 protected:
  testsupport::ScopedEnv control{"BS2_QUENDRA_SERVICE_CONTROL", std::string("process")};
  SettingsSite site;
};

TEST_F(StartupTest, TheWindowShowsFirstAndACloseDuringAHangingCallEndsTheProgramPromptly) {
  site.storeConnection();
  site.vendor.setLatestVersion("Quendra", "V.1.1.03", "");
  const struct {
    const char* what;
    bool vendor_hangs;
    const char* activity;  // what the busy strip tells while that call runs
  } cases[] = {{"the version check", true, "Asking for the latest version"},
               {"the automatic login", false, "Logging in to BioStar 2"}};
  for (const auto& c : cases) {
    if (c.vendor_hangs) {
      site.vendor.addFault(hang("/"));
    } else {
      site.biostar.addFault(hang("/api/login"));
    }
    const bool url_before = site.exists(settings::bs2_api_url);
    auto window = std::make_unique<TFMain>(*site.modules, QStringList{});
    auto* strip = settingstest::childOf<QWidget>(*window, "busy_indicator");
    // While the hanging call runs, the window is on screen with its busy strip; then it is closed.
    bool shown_while_busy = false;
    QElapsedTimer clock;
    const auto watch =
        QObject::connect(&settingsui::BusyState::instance(), &settingsui::BusyState::busyChanged,
                         window.get(), [&](bool busy, const QString& activity) {
                           if (!busy || clock.isValid() || activity != c.activity) return;
                           shown_while_busy = window->isVisible() && strip->isVisible();
                           clock.start();
                           QTimer::singleShot(200, window.get(), [&] { window->close(); });
                         });
    window->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->startupDone() && !window->isVisible(); }, 30000))
        << c.what << ": the program did not end";
    QObject::disconnect(watch);
    EXPECT_TRUE(shown_while_busy) << c.what;
    ASSERT_TRUE(clock.isValid()) << c.what;
    EXPECT_LT(clock.elapsed(), 15000) << c.what << ": the close waited for the call";
    EXPECT_TRUE(settingsui::quitRequested());
    EXPECT_TRUE(site.prompts.shown().isEmpty())
        << "a closing program shows nothing more: " << site.prompts.lastText().toStdString();
    EXPECT_FALSE(window->FAppConfig()->loginValid()) << "the cut call did not log in";
    EXPECT_EQ(site.exists(settings::bs2_api_url), url_before) << "nothing of the login stored";
    window.reset();
    site.vendor.clearFaults();
    site.biostar.clearFaults();
    site.prompts.clear();
  }
}

}  // namespace
