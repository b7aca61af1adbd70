// Finding the widgets a test works with: a missing widget fails the test cleanly (an exception that
// GoogleTest reports as that test's failure, the other tests still run) instead of handing a null
// pointer on to the next line, which would end the whole test program.
#pragma once

#include <QObject>
#include <QString>
#include <stdexcept>
#include <string>

namespace settingstest {

class MissingWidget : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The child of `scope` of type W named `name`; throws MissingWidget when there is none.
template <class W>
W* childOf(const QObject& scope, const QString& name) {
  W* found = scope.findChild<W*>(name);
  if (found == nullptr)
    throw MissingWidget("no " + std::string(W::staticMetaObject.className()) + " named \"" +
                        name.toStdString() + "\" below \"" + scope.objectName().toStdString() + "\"");
  return found;
}

// The child of `scope` of type W whose accessible name is `accessible_name`; throws MissingWidget.
template <class W>
W* spokenChildOf(const QObject& scope, const QString& accessible_name) {
  for (W* widget : scope.findChildren<W*>())
    if (widget->accessibleName() == accessible_name) return widget;
  throw MissingWidget("no " + std::string(W::staticMetaObject.className()) + " with the accessible name \"" +
                      accessible_name.toStdString() + "\"");
}

}  // namespace settingstest
