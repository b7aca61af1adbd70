// Remote calls run off the UI thread: the event loop goes on meanwhile, input is ignored, results and
// failures come back to the caller in order.
#include "settings/widgets/off_ui_call.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using settingsui::BusyState;
using settingsui::runOffUiThread;

TEST(OffUiCall, ReturnsTheResultWhileTheEventLoopRuns) {
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(5);
  std::atomic<bool> worker_thread_differs{false};
  const int value = runOffUiThread("Reading", [&] {
    worker_thread_differs = QThread::currentThread() != qApp->thread();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    return 42;
  });
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(worker_thread_differs);
  EXPECT_GT(ticks, 2) << "the UI thread kept processing events during the call";
}

TEST(OffUiCall, RethrowsTheFailureOnTheCallingThread) {
  EXPECT_THROW(runOffUiThread("Failing", []() -> int { throw std::runtime_error("no answer"); }),
               std::runtime_error);
  EXPECT_FALSE(BusyState::instance().busy());
}

TEST(OffUiCall, IgnoresClicksAndReportsBusyWhileACallRuns) {
  QPushButton button("Start");
  button.show();
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
  QSignalSpy busy_changes(&BusyState::instance(), &BusyState::busyChanged);

  runOffUiThread("Logging in", [&] {
    QMetaObject::invokeMethod(
        &button, [&] { QTest::mouseClick(&button, Qt::LeftButton); }, Qt::QueuedConnection);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  EXPECT_EQ(clicks, 0);
  ASSERT_EQ(busy_changes.count(), 2);
  EXPECT_TRUE(busy_changes.at(0).at(0).toBool());
  EXPECT_EQ(busy_changes.at(0).at(1).toString(), "Logging in");
  EXPECT_FALSE(busy_changes.at(1).at(0).toBool());

  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1) << "input works again once the call is over";
}

// Closing a main window during a call asks the program to quit (the call is cut short by the HTTP stop
// check, the window closes after it); closing a dialog does not: it stays open until the call is over.
TEST(OffUiCall, AClosedMainWindowAsksToQuitADialogDoesNot) {
  settingsui::resetQuitRequest();
  QDialog dialog;
  dialog.show();
  runOffUiThread("Stopping the service", [&] {
    QMetaObject::invokeMethod(
        &dialog, [&] { dialog.close(); }, Qt::QueuedConnection);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  EXPECT_FALSE(settingsui::quitRequested());
  EXPECT_TRUE(dialog.isVisible());

  QWidget window;
  window.show();
  runOffUiThread("Logging in", [&] {
    QMetaObject::invokeMethod(
        &window, [&] { window.close(); }, Qt::QueuedConnection);
    for (int i = 0; i < 1000 && !settingsui::quitRequested(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  EXPECT_TRUE(settingsui::quitRequested());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 5000)) << "closed once the call is over";
  settingsui::resetQuitRequest();
}
