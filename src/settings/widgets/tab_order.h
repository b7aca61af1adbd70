// The order of the Tab key: the window's controls group by group, each group in the order its controls
// were made (which is screen order, top to bottom and left to right).
#pragma once

#include <QList>

class QWidget;

namespace settingsui {

// The controls inside `group` that the Tab key stops at, in today's order (hidden ones included).
QList<QWidget*> tabStops(QWidget* group);
// Makes the Tab order run through the groups one after the other.
void chainTabOrder(const QList<QWidget*>& groups);

}  // namespace settingsui
