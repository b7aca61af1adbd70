/*
 * Shows one key of a device as a line with its code, label, action and, if there are shops, a
 * shop. Choices made by a person are marked on the chosen item and reported through changed;
 * choices made by code run under quiet_, so they do neither on their own. Dragging the code label
 * carries the row's code to a sibling row, which reports both codes through dropped and leaves the
 * reordering to the receiver. The owner then gives the rows their new codes through setCode.
 */
#include "settings/pages/device_key_row.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>

#include "platform/json_path.h"
#include "settings/pages/action_icons.h"

namespace {

// The shop box keeps its id under this same role, the default one for addItem, findData and
// currentData. Only the changed mark is shared by both boxes.
constexpr int kUrlRole = Qt::UserRole;
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kChangedRole = Qt::UserRole + 2;
const char* const kRowMime = "application/x-quendra-tna-key-row";
const QColor kChangedColour("#c62828");

QString qtext(const nlohmann::ordered_json& object, const char* member) {
  return QString::fromStdString(jsonpath::getTextOr(object, member, ""));
}

// The mark belongs to the item, not the box. Choosing another entry and then going back marks the
// first one as well, so the key still counts as changed. A row without shops passes nullptr and
// gives false.
bool chosenMarked(const QComboBox* combo) {
  return combo != nullptr && combo->currentIndex() >= 0 &&
         combo->itemData(combo->currentIndex(), kChangedRole).toBool();
}

}  // namespace

DeviceKeyRow::DeviceKeyRow(int code, const QString& label, const nlohmann::ordered_json& actions,
                           const nlohmann::ordered_json& shops, QWidget* parent)
    : QFrame(parent), code_(code), original_label_(label) {
  setAcceptDrops(true);
  code_label_ = new QLabel(this);
  code_label_->setFixedWidth(70);
  code_label_->installEventFilter(this);
  code_label_->setToolTip("Drag onto another key to move this key's settings to that code");

  label_ = new QLineEdit(label.left(16), this);
  label_->setMaxLength(16);
  label_->setFixedWidth(170);
  undo_ = label_->addAction(settingsui::actionIcon("refresh"), QLineEdit::LeadingPosition);
  undo_->setToolTip("Undo the label change");
  connect(undo_, &QAction::triggered, this, [this] {
    // setText does not emit textEdited, so the undo does not mark the label again.
    label_->setText(original_label_);
    markLabel(false);
  });
  connect(label_, &QLineEdit::textEdited, this, [this] {
    markLabel(true);
    emit changed();
  });

  action_ = new QComboBox(this);
  action_->setMaxVisibleItems(20);
  action_->setMinimumWidth(170);
  // The first item added becomes the current one; the handler is connected only after the loop, so
  // this does not count as a choice.
  for (const auto& entry : actions) {
    action_->addItem(settingsui::actionIcon(qtext(entry, "icon")), qtext(entry, "text"));
    action_->setItemData(action_->count() - 1, qtext(entry, "url"), kUrlRole);
    action_->setItemData(action_->count() - 1, qtext(entry, "id"), kIdRole);
  }
  connect(action_, &QComboBox::currentIndexChanged, this, [this] {
    if (quiet_) return;
    markChosen(action_);
    emit changed();
  });

  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(2, 1, 2, 1);
  line->addWidget(code_label_);
  line->addWidget(label_);
  line->addWidget(action_);
  if (shops.is_array() && !shops.empty()) {
    shop_ = new QComboBox(this);
    shop_->setMaxVisibleItems(20);
    for (const auto& shop : shops) shop_->addItem(qtext(shop, "name"), qtext(shop, "id"));
    connect(shop_, &QComboBox::currentIndexChanged, this, [this] {
      if (quiet_) return;
      markChosen(shop_);
      emit changed();
    });
    line->addWidget(shop_, 1);
  } else {
    line->addStretch(1);
  }
  setCode(code);
}

// Renames the row's widgets along with the code, so a lookup by object name finds the row that
// holds the code now, not the one built for it.
void DeviceKeyRow::setCode(int code) {
  code_ = code;
  const QString c = QString::number(code);
  setProperty("tag", code);
  code_label_->setObjectName("tnakey_" + c);
  code_label_->setText(c);
  label_->setObjectName("tnakey_label_" + c);
  label_->setAccessibleName("Label of key " + c);
  action_->setObjectName("tnakey_action_" + c);
  action_->setAccessibleName("Skello action of key " + c);
  if (shop_ != nullptr) {
    shop_->setObjectName("__CBLOCATION_" + c);
    shop_->setAccessibleName("Skello shop of key " + c);
  }
}

void DeviceKeyRow::selectStored(const std::string& url, const std::string& id, const std::string& shop) {
  quiet_ = true;
  // Without a match on both URL and id the first action is shown, unmarked; an empty list shows
  // nothing.
  int chosen = 0;
  for (int i = 0; i < action_->count(); ++i) {
    if (action_->itemData(i, kUrlRole).toString().toStdString() == url &&
        action_->itemData(i, kIdRole).toString().toStdString() == id) {
      chosen = i;
      break;
    }
  }
  action_->setCurrentIndex(action_->count() > 0 ? chosen : -1);
  if (shop_ != nullptr) {
    // No stored shop (or one Skello no longer lists) shows blank: what is shown is what the service uses.
    shop_->setCurrentIndex(shop.empty() ? -1 : shop_->findData(QString::fromStdString(shop)));
  }
  quiet_ = false;
}

// Does the work of a person's choice from code. Marking and emitting by hand makes it count even
// if that shop was already selected, when the box sends no signal; quiet_ prevents a second report
// when it does.
void DeviceKeyRow::chooseShop(int index) {
  if (shop_ == nullptr || index < 0 || index >= shop_->count()) return;
  quiet_ = true;
  shop_->setCurrentIndex(index);
  quiet_ = false;
  markChosen(shop_);
  emit changed();
}

// Emits nothing, so the caller has to record the change itself.
void DeviceKeyRow::markAllChanged() {
  markLabel(true);
  markChosen(action_);
  if (shop_ != nullptr) markChosen(shop_);
}

bool DeviceKeyRow::actionChanged() const {
  return chosenMarked(action_);
}
bool DeviceKeyRow::shopChanged() const {
  return chosenMarked(shop_);
}

std::string DeviceKeyRow::actionUrl() const {
  return action_->currentData(kUrlRole).toString().toStdString();
}
std::string DeviceKeyRow::actionId() const {
  return action_->currentData(kIdRole).toString().toStdString();
}
std::string DeviceKeyRow::shopId() const {
  return shop_ == nullptr ? std::string() : shop_->currentData().toString().toStdString();
}

void DeviceKeyRow::markChosen(QComboBox* combo) {
  // A blank box has no item that could carry the mark.
  if (combo->currentIndex() < 0) return;
  combo->setItemData(combo->currentIndex(), true, kChangedRole);
  // This colours the entry in the open list; the style sheet below colours the closed box.
  combo->setItemData(combo->currentIndex(), kChangedColour, Qt::ForegroundRole);
  combo->setStyleSheet("QComboBox { color: #c62828; }");
}

void DeviceKeyRow::markLabel(bool changed) {
  // Once true this stays true: passing false clears the colour only.
  label_changed_ = changed || label_changed_;
  label_->setStyleSheet(changed ? "QLineEdit { color: #c62828; }" : QString());
}

bool DeviceKeyRow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != code_label_ || !draggable_) return QFrame::eventFilter(watched, event);
  if (event->type() == QEvent::MouseButtonPress) {
    // Kept in the label's coordinates, the same ones the move events use.
    press_at_ = static_cast<QMouseEvent*>(event)->position().toPoint();
  } else if (event->type() == QEvent::MouseMove) {
    const auto* move = static_cast<QMouseEvent*>(event);
    // The distance is the sum of both directions: with a start distance of 10, moving 6 across and
    // 4 down is enough. Shorter moves remain ordinary clicks.
    if ((move->buttons() & Qt::LeftButton) &&
        (move->position().toPoint() - press_at_).manhattanLength() >= QApplication::startDragDistance()) {
      startDrag();
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void DeviceKeyRow::startDrag() {
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  // The code is copied as text when the drag starts, so renumbering the rows during the drop
  // cannot alter it.
  mime->setData(kRowMime, QByteArray::number(code_));
  drag->setMimeData(mime);
  drag->setPixmap(grab());
  // Blocks until the drag ends, so the drop and the reordering it sets off happen inside this
  // call.
  drag->exec(Qt::MoveAction);
}

void DeviceKeyRow::dragEnterEvent(QDragEnterEvent* event) {
  auto* source = qobject_cast<DeviceKeyRow*>(event->source());
  // Accepts only another row in the same list. A drag from another program has no source object
  // here, and a row of a different editor has a different parent.
  if (source != nullptr && source != this && source->parentWidget() == parentWidget() &&
      event->mimeData()->hasFormat(kRowMime)) {
    event->setDropAction(Qt::MoveAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void DeviceKeyRow::dropEvent(QDropEvent* event) {
  bool ok = false;
  // Missing or non-numeric data leaves ok false, so no move is reported.
  const int from = event->mimeData()->data(kRowMime).toInt(&ok);
  if (!ok) return event->ignore();
  event->acceptProposedAction();
  // Dragged code first, then the code of the row dropped on, as the editor's move handler takes
  // them.
  emit dropped(from, code_);
}
