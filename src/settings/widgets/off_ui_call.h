// Runs a blocking remote call (BioStar 2, Skello, vendor service, service control) on a worker thread
// while the window keeps repainting; the calling code then goes on, on the UI thread, in its own order.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace settingsui {

// Tells the window when a call runs, so it can show its busy indicator with what is being done.
class BusyState : public QObject {
  Q_OBJECT
 public:
  static BusyState& instance();
  bool busy() const { return depth_ > 0; }
  QString activity() const { return activity_; }

 signals:
  void busyChanged(bool busy, const QString& activity);

 private:
  friend class BusyScope;
  int depth_ = 0;
  QString activity_;
};

// Runs body on a worker thread and waits for it in a local event loop: windows repaint and the busy
// indicator moves, while mouse and key input are ignored, so that no second call can start. A request to
// close a window meanwhile asks the program to quit (quitRequested): the remote call is cut short (the
// HTTP clients' stop check), the code that waited goes on without showing messages, and the windows
// close once the call is over. Rethrows body's exception on the calling thread. Called off the UI thread,
// it just runs body.
void runOffUiThreadVoid(const QString& activity, const std::function<void()>& body);

// True once the administrator asked to close the program while a call ran (or requestQuit was called).
// Usable as the HTTP clients' stop check: remote calls then end at once and none starts.
bool quitRequested();
// Asks the program to quit: calls under way and to come are cut short and message boxes are no longer
// shown; when a call runs, every window is closed as soon as it is over.
void requestQuit();
// Forgets a quit request (a new main window).
void resetQuitRequest();

// The same for a call with a result.
template <class F>
auto runOffUiThread(const QString& activity, F&& work) -> std::invoke_result_t<F&> {
  using Result = std::invoke_result_t<F&>;
  if constexpr (std::is_void_v<Result>) {
    runOffUiThreadVoid(activity, [&] { work(); });
  } else {
    std::optional<Result> result;
    runOffUiThreadVoid(activity, [&] { result.emplace(work()); });
    return std::move(*result);
  }
}

}  // namespace settingsui
