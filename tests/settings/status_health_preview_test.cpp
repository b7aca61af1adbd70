// The service status window beyond the report: the devices' last 14 days drawn as bars with the quiet one
// marked, and the Preview button showing the text of BS2_Quendra preview refresh-punch (the built program,
// run off the UI thread) in a read-only window, with nothing written.
#include <gtest/gtest.h>

#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "platform/clock.h"
#include "settings/config/device_health_chart.h"
#include "settings/config/punch_preview_view.h"
#include "settings/config/service_status_view.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"
#include "support/prompt_script.h"
#include "support/site_fixture.h"

namespace {

namespace fs = std::filesystem;

// Flattens each value of the configuration folder to "name=text/integer", so two snapshots compare
// equal only if names, texts and numbers all agree, in the same order.
std::vector<std::string> hiveValues() {
  std::vector<std::string> values;
  for (const auto& v : TAPIRegistry::OpenReadOnly(appIdentity().config_folder)->ListValues())
    values.push_back(v.name + "=" + v.text + "/" + std::to_string(v.integer));
  return values;
}

// The match is exact: one pixel of the very colour is enough, while a shade blended at an edge
// does not count.
bool hasColour(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == colour) return true;
  return false;
}

// Gives each test a site with two selected devices, of which only 541 has a mapped key and is
// enabled for group 1, and a working folder of its own. The members' order matters: run_ is
// computed from site, so site comes first, and view_ comes last so that the window is destroyed
// before the prompts and the site it works with.
class StatusHealthPreviewTest : public ::testing::Test {
 protected:
  StatusHealthPreviewTest() {
    site.addDevice("541", "Entrance", 1);
    site.addDevice("542", "Kitchen", 1);
    site.mapKey("541", 1, "in", "shop-1");
    site.enableGroup("1", "541");
    site.addUser("7", "Ann", "1");
    site.setString(settings::skelloIdToBiostar(1), "id");
    // The built BS2_Quendra, where the service panel looks for it first: the working folder.
    fs::create_directories(run_);
    fs::create_symlink(QUENDRA_SERVICE_BIN, run_ / "BS2_Quendra");
    // The working folder belongs to the whole process, so the old one is kept before the change
    // and the destructor goes back to it while the site still exists.
    old_cwd_ = fs::current_path();
    fs::current_path(run_);
  }
  ~StatusHealthPreviewTest() override { fs::current_path(old_cwd_); }

  // Opens the window with a service state query that throws, so no installed service is needed,
  // and clicks refresh so the report is loaded before the test looks at it. The fixture owns the
  // window; a second call would destroy the first one and leave its pointer dangling.
  ServiceStatusView* openView() {
    view_ = std::make_unique<ServiceStatusView>(
        nullptr, []() -> TServiceState { throw std::runtime_error("not installed"); },
        statusreport::UnitQuery{false, {"systemctl"}});
    view_->show();
    QTest::mouseClick(view_->refreshButton(), Qt::LeftButton);
    return view_.get();
  }

  testsupport::SiteFixture site;
  settingstest::ScriptedPrompts prompts;
  fs::path run_ = site.home().parent_path() / "run";
  fs::path old_cwd_;
  std::unique_ptr<ServiceStatusView> view_;
};

// The entrance badged until yesterday evening, the kitchen this morning: the entrance is drawn as quiet.
TEST_F(StatusHealthPreviewTest, TheChartDrawsEachDeviceAndMarksTheQuietOne) {
  // The clock is fixed before the window loads its report, because the age of the last event and
  // the 14-day range depend on it; it is released once openView() has refreshed.
  qclock::setNowSource([] { return isotime::parseOrThrow("2025-01-10T12:00:00+01:00"); });
  {
    // The block closes the store before the window reads the same data.
    TdmDDBB store;
    store.connectar(site.ddbbPath().string());
    store.AddDeviceHealth({"541", "2025-01-08", 12, 10, 1, 1, "2025-01-08T18:00:00.000+01:00"});
    store.AddDeviceHealth({"541", "2025-01-09", 4, 4, 0, 0, "2025-01-09T09:00:00.000+01:00"});
    store.AddDeviceHealth({"542", "2025-01-10", 6, 5, 0, 1, "2025-01-10T11:00:00.000+01:00"});
    store.desconnectar();
  }
  ServiceStatusView* view = openView();
  qclock::setNowSource({});
  DeviceHealthChart* chart = view->healthChart();
  ASSERT_EQ(chart->health().devices.size(), 2u);
  EXPECT_EQ(chart->quietDevices(), QStringList{"541"});
  // From 09:00 on the 9th to the fixed noon of the 10th is 27 hours. The counts are sums over the
  // two stored days of 541: 10 + 4 = 14 posted, 1 + 0 set aside and 1 + 0 skipped.
  EXPECT_TRUE(
      chart->accessibleDescription().contains("541: last event 2025-01-09 09:00 (27 h ago); in 14 "
                                              "days 14 posted, 1 set aside, 1 skipped (quiet)"))
      << chart->accessibleDescription().toStdString();
  EXPECT_GT(chart->height(), 0);
  // The chart is rendered into an image, so the check covers what is really painted and not just
  // the data behind it.
  const QImage picture = chart->grab().toImage();
  EXPECT_TRUE(hasColour(picture, QColor("#2e7d32"))) << "posted bars";
  EXPECT_TRUE(hasColour(picture, QColor("#c62828"))) << "a set-aside bar";
}

// User 7 belongs to group 1, which is enabled for device 541, and key 1 there is mapped to "in" at
// shop-1, so the single punch must come out as one clock-in line.
TEST_F(StatusHealthPreviewTest, PreviewShowsTheNextRunAndWritesNothing) {
  site.addPunch("541", "7", "2025-01-09T08:00:00Z", 1);
  ServiceStatusView* view = openView();
  // The snapshot is taken after the window has opened, so a difference later can only come from
  // the preview.
  const std::vector<std::string> hive = hiveValues();
  QTest::mouseClick(view->previewButton(), Qt::LeftButton);
  ASSERT_NE(view->previewView(), nullptr) << prompts.lastText().toStdString();
  EXPECT_TRUE(view->previewView()->isVisible());
  EXPECT_TRUE(view->previewView()->text()->isReadOnly());
  const QString text = view->previewView()->text()->toPlainText();
  EXPECT_TRUE(text.contains("Preview of refresh-punch")) << text.toStdString();
  EXPECT_TRUE(text.contains("clock-in   account 1 \"Main\", employee \"7\", shop shop-1"))
      << text.toStdString();
  EXPECT_EQ(hiveValues(), hive);
  EXPECT_TRUE(site.queuedPunches().empty());
  EXPECT_TRUE(site.skello().requests().empty());
  // The log folder may be absent or present but empty; a file in it fails the test.
  EXPECT_FALSE(fs::exists(site.logFolder()) && !fs::is_empty(site.logFolder()));
}

TEST_F(StatusHealthPreviewTest, APreviewThatCannotRunSaysWhatFailedAndOpensNothing) {
  ServiceStatusView* view = openView();
  // BioStar 2 stops only after the window is open, so the failure met is that of the preview run.
  site.biostar().stop();
  QTest::mouseClick(view->previewButton(), Qt::LeftButton);
  // Either no preview window was made or it is hidden; the null test comes first so the pointer is
  // not followed when there is none.
  EXPECT_EQ(view->previewView() == nullptr || !view->previewView()->isVisible(), true);
  ASSERT_FALSE(prompts.shown().isEmpty());
  EXPECT_EQ(prompts.shown().back().title, "Preview not made");
  EXPECT_TRUE(prompts.lastText().contains("BioStar 2 cannot be reached")) << prompts.lastText().toStdString();
}

}  // namespace
