#include "settings/widgets/tab_order.h"

#include <QWidget>

namespace settingsui {

QList<QWidget*> tabStops(QWidget* group) {
  // From the window round: a control made later (a new tile, an account tab) comes after the older ones.
  QList<QWidget*> stops;
  QWidget* window = group->window();
  for (QWidget* w = window->nextInFocusChain(); w != nullptr && w != window; w = w->nextInFocusChain()) {
    if (group->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
        w->focusProxy() == nullptr)
      stops.append(w);
  }
  return stops;
}

void chainTabOrder(const QList<QWidget*>& groups) {
  QList<QWidget*> stops;
  for (QWidget* group : groups)
    if (group != nullptr) stops += tabStops(group);
  for (int i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

}  // namespace settingsui
