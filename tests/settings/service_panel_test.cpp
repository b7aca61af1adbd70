// The service panel driving the real BS2_Quendra through the process backend: Create, Start (panels
// disabled), Stop; a service that ignores SIGTERM; "Yes" in the new-version dialog with the service running.
#include "settings/config/service_panel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/service_control.h"
#include "settings/config/app_config.h"
#include "settings/config/service_status_view.h"
#include "settings/dialogs/new_version_dialog.h"
#include "settings/widgets/net_encoding.h"
#include "settings/widgets/off_ui_call.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/settings_index.h"
#include "support/settings_site.h"

namespace {

// Started with this variable, the test program stands in for a service that ignores SIGTERM.
constexpr const char* kIgnoreTerm = "QUENDRA_TEST_SERVICE_IGNORES_SIGTERM";
// The initialiser runs before main, so a process started with the variable set never reaches the
// tests: it stays in the pause loop until it is killed. The variable's value is the path of the
// file to write. SIGTERM is ignored before that file is created, so once the file exists the
// signal no longer ends the process.
const bool kActingAsService = [] {
  if (std::getenv(kIgnoreTerm) == nullptr) return false;
  std::signal(SIGTERM, SIG_IGN);
  std::ofstream(std::getenv(kIgnoreTerm)) << "ignoring SIGTERM\n";  // the test waits for this file
  for (;;) ::pause();
}();

namespace fs = std::filesystem;
using settingstest::SettingsSite;

class ServicePanelTest : public ::testing::Test {
 protected:
  // Each test works in its own run folder, because "Create" takes the program from the working
  // directory. The old directory is kept for TearDown, as the working directory belongs to the
  // whole process.
  void SetUp() override {
    fs::create_directories(run_);
    fs::create_directories(home_);
    old_cwd_ = fs::current_path();
    fs::current_path(run_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    // The wait hint and the dialog runner are process-wide, so both are put back here, or a test's
    // 300 ms or its lambda would reach the next test.
    servicecontrol::setDefaultWaitHint(std::chrono::milliseconds(5000));
    newversion::setRunner({});
    if (const pid_t pid = pidInFile(); pid > 0) ::kill(pid, SIGKILL);  // nothing survives the test
  }

  // "Create" installs the program named BS2_Quendra in the working directory.
  void installAs(const fs::path& program) { fs::create_symlink(program, run_ / "BS2_Quendra"); }
  // Gives 0 when the file is missing or does not start with a number. Callers must check for a
  // value above 0 before using it with kill, since kill with pid 0 signals the caller's whole
  // process group.
  pid_t pidInFile() const {
    std::ifstream in(site.hive.folder() / "BS2_Quendra_Service.pid");
    long pid = 0;
    return (in >> pid) ? static_cast<pid_t>(pid) : 0;
  }
  // The connection is stored before the window opens because it is read at start. Valid stored
  // credentials alone leave the window locked, so the login that follows is what shows the service
  // panel.
  std::unique_ptr<TFMain> unlockedWindow() {
    site.storeConnection();
    auto window = site.open();
    EXPECT_TRUE(SettingsSite::login(*window));
    return window;
  }
  void press(ServicePanel* panel) { QTest::mouseClick(panel->Btn_Service(), Qt::LeftButton); }
  // The status view's headline and its service line, read through the panel's Status button.
  static std::pair<QString, QString> statusView(ServicePanel* panel) {
    QTest::mouseClick(panel->Btn_Service_Report(), Qt::LeftButton);
    const QString text = panel->statusView()->report()->toPlainText();
    // Sections count from 0, so this is the report's second line.
    const QString line = text.section('\n', 1, 1);
    panel->statusView()->close();
    // Only the part of the summary before the first dot separator is compared; whatever follows it
    // is dropped.
    return {panel->statusView()->summary()->text().section("  ·  ", 0, 0), line};
  }
  static bool panelsEnabled(TFMain& window) {
    for (QFrame* panel : window.FAppConfig()->lbiSettings()) {
      if (!panel->isEnabled()) return false;
    }
    return true;
  }

  // Members are built in this order, and it matters: the backend is chosen before the site exists,
  // home_ needs the site's folder, and home_env_ needs home_. Destruction runs the other way
  // round, so the variables derived from the site go first.
  testsupport::ScopedEnv control_{"BS2_QUENDRA_SERVICE_CONTROL", std::string("process")};
  SettingsSite site;
  fs::path run_ = site.hive.folder() / "run";
  fs::path home_ = site.hive.folder() / "home";
  testsupport::ScopedEnv home_env_{"BS2_QUENDRA_HOME", home_.string()};
  testsupport::ScopedEnv pauses_{"BS2_QUENDRA_PAUSE_FACTOR", std::string("0")};
  fs::path old_cwd_;
};

TEST_F(ServicePanelTest, CreateStartAndStopTheRealService) {
  installAs(fs::path(QUENDRA_BINARY_DIR) / "src/service/BS2_Quendra");
  auto window = unlockedWindow();
  ServicePanel* panel = window->FAppConfig()->servicePanel();
  EXPECT_EQ(panel->E_Service_Status()->text(), "Not Exist");
  EXPECT_EQ(panel->E_Service()->text(), "Quendra service not created.");
  EXPECT_EQ(panel->Btn_Service()->text(), "Create");
  // The status view says what the panel says, here without systemd: the process backend's state.
  using Shown = std::pair<QString, QString>;
  EXPECT_EQ(
      statusView(panel),
      Shown("Service Not Exist", "Service BS2_Quendra_Service.service: not installed (Service not found)"));

  // The same button creates, starts and stops; its caption tells what the next press does. This
  // one installs the service without starting it.
  press(panel);
  EXPECT_EQ(panel->E_Service_Status()->text(), "Stopped");
  EXPECT_EQ(panel->E_Service()->text(), "Quendra service has been stopped.");
  EXPECT_EQ(panel->Btn_Service()->text(), "Start");
  EXPECT_EQ(statusView(panel), Shown("Service Stopped", "Service BS2_Quendra_Service.service: Stopped"));
  EXPECT_EQ(TAPIRegistry::GetString("BS2_Quendra_Service", settings::service_ImagePath),
            "\"" + (run_ / "BS2_Quendra").string() + "\"");
  EXPECT_EQ(TAPIRegistry::GetString("BS2_Quendra_Service", settings::service_Description),
            "BS2_Quendra - PRE-INSTAL");

  press(panel);
  EXPECT_EQ(panel->E_Service_Status()->text(), "Running");
  EXPECT_EQ(panel->E_Service()->text(), "Quendra service has been started.");
  EXPECT_EQ(panel->Btn_Service()->text(), "Stop");
  EXPECT_FALSE(panelsEnabled(*window)) << "settings are not edited while the service runs";
  EXPECT_TRUE(panel->Btn_Service()->isEnabled());
  EXPECT_FALSE(panel->AIndicator()->isVisible());
  const pid_t pid = pidInFile();
  ASSERT_GT(pid, 0);
  // Signal 0 delivers nothing and only checks that the process exists, so the pid in the file
  // belongs to a live process.
  EXPECT_EQ(::kill(pid, 0), 0);
  EXPECT_EQ(statusView(panel), Shown("Service Running", "Service BS2_Quendra_Service.service: Running"));

  press(panel);
  EXPECT_EQ(panel->E_Service_Status()->text(), "Stopped");
  EXPECT_EQ(panel->Btn_Service()->text(), "Start");
  EXPECT_TRUE(panelsEnabled(*window));
  EXPECT_TRUE(fs::exists(home_ / "BS2_Quendra_Service.out")) << "the service's output goes to its folder";
}

TEST_F(ServicePanelTest, AServiceIgnoringTheStopEndsTheWaitWithTheTimeframeError) {
  // The link is resolved here, in the test process, because /proc/self means whichever process
  // looks at it. The service installed is thus this test program itself.
  installAs(fs::read_symlink("/proc/self/exe"));
  const fs::path ready = run_ / "ignoring";
  testsupport::ScopedEnv ignore(kIgnoreTerm, ready.string());
  servicecontrol::setDefaultWaitHint(std::chrono::milliseconds(300));
  auto window = unlockedWindow();
  ServicePanel* panel = window->FAppConfig()->servicePanel();
  press(panel);  // Create
  press(panel);  // Start
  ASSERT_EQ(panel->E_Service_Status()->text(), "Running");
  for (int i = 0; i < 1000 && !fs::exists(ready); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(ready)) << "the stand-in service did not start";
  site.prompts.clear();
  press(panel);  // Stop: the error is not shown; the refresh shows the outcome
  EXPECT_EQ(panel->E_Service_Status()->text(), "Running");
  EXPECT_TRUE(panel->Btn_Service()->isEnabled());
  EXPECT_TRUE(site.prompts.shown().isEmpty());

  // The panel keeps the error to itself, so the same stop is repeated directly on the service
  // manager, where the exception and its text can be checked.
  auto manager = ServicePanel::openManager();
  try {
    manager->GetServiceByName("BS2_Quendra_Service").ServiceStop(true);
    ADD_FAILURE() << "the stop did not fail";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Service did not react within timeframe given");
  }
}

TEST_F(ServicePanelTest, YesInTheNewVersionDialogStopsTheRunningServiceAndClosesTheProgram) {
  installAs(fs::path(QUENDRA_BINARY_DIR) / "src/service/BS2_Quendra");
  auto window = unlockedWindow();
  ServicePanel* panel = window->FAppConfig()->servicePanel();
  press(panel);  // Create
  press(panel);  // Start
  ASSERT_EQ(panel->E_Service_Status()->text(), "Running");
  site.setString(settings::version, "V.1.1.04");
  site.vendor.setLatestVersion("Quendra", "V.1.1.04", "Get it at [https://example.com/quendra]");
  QString opened;
  // Replaces the real browser call: the address is recorded and reported as opened. The lambda
  // refers to a local variable, so it is removed again right after the upgrade.
  settingsui::setUrlOpener([&](const QString& url) {
    opened = url;
    return true;
  });
  bool indicator_shown = false;
  // The click on OK runs the stop inside this call, so the busy state can only be seen through the
  // signal while it lasts. The dialog is never shown here, which is why the indicator is checked
  // with isVisibleTo: isVisible would be false. The dialog as context object ends the connection
  // when it is destroyed.
  newversion::setRunner([&](TFNewVersion& dialog) {
    QObject::connect(&settingsui::BusyState::instance(), &settingsui::BusyState::busyChanged, &dialog,
                     [&](bool busy, const QString& activity) {
                       if (busy && activity == "Stopping the service") {
                         indicator_shown =
                             dialog.AIndicator()->isVisibleTo(&dialog) && !dialog.btnOk()->isEnabled();
                       }
                     });
    QTest::mouseClick(dialog.btnOk(), Qt::LeftButton);
    return dialog.result();
  });
  window->FAppConfig()->TryUpgradeVersion(nullptr);
  settingsui::setUrlOpener({});
  EXPECT_TRUE(indicator_shown);
  EXPECT_TRUE(window->closeRequested());
  EXPECT_EQ(opened, "https://example.com/quendra");
  // A newly opened manager is asked, so the state does not come from the panel's display.
  EXPECT_EQ(ServicePanel::openManager()->GetServiceByName("BS2_Quendra_Service").GetState(),
            TServiceState::ssStopped);
}

}  // namespace
