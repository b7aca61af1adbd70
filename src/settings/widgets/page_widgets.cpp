/*
 * Builds labels that belong to the parent passed in, which deletes them with itself.
 */
#include "settings/widgets/page_widgets.h"

#include <QLabel>

namespace pagewidgets {

QLabel* heading(const QString& text, const char* object_name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(object_name);
  QFont font = label->font();
  font.setBold(true);
  // Scales the label's own size, so 10 points become 13.
  font.setPointSizeF(font.pointSizeF() * 1.3);
  label->setFont(font);
  return label;
}

QLabel* buddyLabel(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  return label;
}

}  // namespace pagewidgets
