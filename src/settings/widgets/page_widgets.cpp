#include "settings/widgets/page_widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace pagewidgets {

QLabel* heading(const QString& text, const char* object_name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(object_name);
  QFont font = label->font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.3);
  label->setFont(font);
  return label;
}

QLabel* buddyLabel(const QString& text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  return label;
}

QLabel* unseenBuddy(const QString& text, QWidget* buddy) {
  auto* label = new QLabel(text, buddy->parentWidget());
  label->setBuddy(buddy);
  label->setTextFormat(Qt::PlainText);
  label->hide();
  return label;
}

void nameLineEditButtons(QLineEdit* edit, const QString& name) {
  for (QToolButton* button : edit->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (button->defaultAction() != nullptr) button->defaultAction()->setText(name);
    button->setAccessibleName(name);
  }
}

}  // namespace pagewidgets
