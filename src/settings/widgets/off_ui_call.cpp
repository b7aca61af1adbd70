#include "settings/widgets/off_ui_call.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QWindow>
#include <QTimer>
#include <atomic>
#include <exception>
#include <thread>

namespace settingsui {
namespace {

std::atomic<bool> quit_requested{false};

void closeAllWindowsSoon() {
  QTimer::singleShot(0, qApp, [] {
    if (quit_requested) QApplication::closeAllWindows();
  });
}

// True when the close event sent to `watched` (a window, or the widget of a window) closes a window
// that is not a dialog.
bool closesMainWindow(QObject* watched) {
  QWidget* widget = nullptr;
  if (watched->isWidgetType()) {
    widget = static_cast<QWidget*>(watched);
  } else if (watched->isWindowType()) {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->windowHandle() == watched) widget = top;
  }
  return widget != nullptr && widget->isWindow() && qobject_cast<QDialog*>(widget) == nullptr;
}

// Swallows user input while a call runs (the window still paints and its timers still run).
class InputBlocker : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
      case QEvent::Wheel:
      case QEvent::Drop:
        return true;
      case QEvent::Close:
        // Closing a main window asks the program to quit: it closes once the call, now cut short, is over.
        // A dialog stays open until the call is over.
        event->ignore();
        if (closesMainWindow(watched)) quit_requested = true;
        return true;
      default:
        return QObject::eventFilter(watched, event);
    }
  }
};

}  // namespace

bool quitRequested() {
  return quit_requested;
}

void requestQuit() {
  quit_requested = true;
  if (BusyState::instance().busy()) closeAllWindowsSoon();  // once the call under way is over
}

void resetQuitRequest() {
  quit_requested = false;
}

BusyState& BusyState::instance() {
  static BusyState state;
  return state;
}

// Marks a call as running for its lifetime (nested calls keep the outer activity text).
class BusyScope {
 public:
  explicit BusyScope(const QString& activity) {
    BusyState& state = BusyState::instance();
    if (state.depth_++ == 0) {
      state.activity_ = activity;
      qApp->installEventFilter(&blocker_);
      QApplication::setOverrideCursor(Qt::BusyCursor);
      emit state.busyChanged(true, activity);
    }
    installed_ = state.depth_ == 1;
  }
  ~BusyScope() {
    BusyState& state = BusyState::instance();
    if (--state.depth_ == 0) {
      QApplication::restoreOverrideCursor();
      state.activity_.clear();
      emit state.busyChanged(false, QString());
      if (quit_requested) closeAllWindowsSoon();
    }
    if (installed_) qApp->removeEventFilter(&blocker_);
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  InputBlocker blocker_;
  bool installed_ = false;
};

void runOffUiThreadVoid(const QString& activity, const std::function<void()>& body) {
  if (qApp == nullptr || QThread::currentThread() != qApp->thread()) {
    body();
    return;
  }
  BusyScope scope(activity);
  std::exception_ptr error;
  QEventLoop loop;
  std::thread worker([&] {
    try {
      body();
    } catch (...) {
      error = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace settingsui
