// GuardedApplication: the settings program's QApplication; an exception that an event handler lets escape
// is shown to the administrator instead of ending the program.
#pragma once

#include <QApplication>

namespace settingsui {

class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  // Delivers the event; a std::exception that escapes its handler is shown in an error message and the
  // event counts as handled.
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace settingsui
