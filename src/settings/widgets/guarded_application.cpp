/*
 * Catches exceptions that escape from event handlers at the point where Qt delivers events, and
 * shows them as a message. The event then counts as handled and the event loop goes on.
 */
#include "settings/widgets/guarded_application.h"

#include <exception>

#include "settings/widgets/prompts.h"

namespace settingsui {

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    showError(activeWindow(), "Action not completed",
              "The action stopped with an error:\r\n" + QString::fromStdString(e.what()) +
                  "\r\n\r\nNothing after that point was done. Check the connection settings and try again.");
  } catch (...) {
    showError(activeWindow(), "Action not completed",
              "The action stopped with an unknown error. Try it again.");
  }
  return true;
}

}  // namespace settingsui
