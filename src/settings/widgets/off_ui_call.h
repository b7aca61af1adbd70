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
// indicator moves, while mouse and key input and window closing are ignored, so that no second call can
// start. Rethrows body's exception on the calling thread. Called off the UI thread, it just runs body.
void runOffUiThreadVoid(const QString& activity, const std::function<void()>& body);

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
