// The start-date dialog: the proposal shown in local time, "--" giving now, the result written back.
#include "settings/dialogs/start_date_dialog.h"

#include <gtest/gtest.h>

#include <QDateEdit>
#include <QDateTime>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <cstdlib>
#include <ctime>

#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "support/temp_hive.h"

namespace {

class StartDateDialogTest : public ::testing::Test {
 protected:
  // The zone is pinned because the tests expect Paris offsets whatever the machine is set to;
  // tzset() makes the C library read TZ again.
  void SetUp() override {
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    // Later tests of the same program find the identity already set up, so it is made only once.
    if (!appIdentityReady()) InitServiceAppIdentity();
  }
  // The runner is held outside the fixture, so one left in place would still answer the dialog of
  // the next test.
  void TearDown() override { startdate::setRunner({}); }
  testsupport::TempHive hive;
};

TEST_F(StartDateDialogTest, ShowsTheProposalInLocalTimeAndReturnsTheChoiceWithOffset) {
  startdate::setRunner([](StartDateDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "7");
    EXPECT_EQ(dialog.dateField()->date(), QDate(2026, 7, 1));
    EXPECT_EQ(dialog.timeField()->time(), QTime(10, 30, 0));  // 08:30 UTC in Paris summer time
    dialog.timeField()->setTime(QTime(11, 0, 0));
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    return dialog.result() == QDialog::Accepted;
  });
  // The string goes in and comes out: 08:30 UTC is shown as 10:30, the runner picks 11:00, and
  // that returns with the summer offset +02:00.
  std::string dh = "2026-07-01T08:30:00.000Z";
  EXPECT_TRUE(Execute_StartReadingDateFrom(nullptr, "7", dh));
  EXPECT_EQ(dh, "2026-07-01T11:00:00.000+02:00");
  EXPECT_EQ(TAPIRegistry::GetInteger(appIdentity().config_folder, "FStartDate.Width"), 196);
}

TEST_F(StartDateDialogTest, AnUnreadableProposalGivesNowAndClosingIsNotOk) {
  startdate::setRunner([](StartDateDialog& dialog) {
    const QDateTime shown(dialog.dateField()->date(), dialog.timeField()->time());
    // The dialog read the clock a moment before this check, so up to five seconds either way pass.
    EXPECT_LE(std::abs(shown.secsTo(QDateTime::currentDateTime())), 5);
    dialog.reject();
    return dialog.result() == QDialog::Accepted;
  });
  std::string dh = "--";
  EXPECT_FALSE(Execute_StartReadingDateFrom(nullptr, "Clock datetime", dh));
  EXPECT_NE(dh, "--") << "the fields are written back even without OK";
}

}  // namespace
