/*
 * Shows one BioStar 2 device as a tile and turns what the administrator does on it into stored
 * settings or writes to the device. The start-date label reports a drop, a click and a key press
 * through one signal, so a single slot handles them all: it asks for a date, stores it, then
 * rewrites the label. That label's text is also the data source, because the date to propose is
 * cut back out of its brackets. The id field's event filter opens the device editor, which reads
 * the device afresh, edits it, and writes it back if it is active.
 */
#include "settings/pages/device_tile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>

#include "platform/iso_time.h"
#include "settings/dialogs/start_date_dialog.h"
#include "settings/pages/config_values.h"
#include "settings/pages/device_editor.h"
#include "settings/pages/devices_ti.h"
#include "settings/widgets/off_ui_call.h"
#include "settings/widgets/prompts.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/settings_index.h"

namespace pages {
namespace {

using settingsui::qtext;
using settingsui::utf8;

// Labels only the dragged data; the receiving label goes by the drag's source object and takes the
// date from that label's text.
const char* const kStartMime = "application/x-quendra-start-date";

// The stored start of the next read in local time with offset; "--" when there is none.
QString startText(const std::string& device_id) {
  // An absent value and one that does not parse both end as "--", so the label has text between
  // its brackets in either case.
  std::string stored;
  if (!settingsui::readText(settings::deviceUltimLlegit(device_id), stored)) return "--";
  const auto instant = isotime::parse(stored);
  return instant ? qtext(isotime::formatLocal(*instant)) : QString("--");
}

// The date-time of a start label: the text between its last "[" and the "]" after it (a device name may
// hold brackets of its own).
QString bracketed(const QString& text) {
  // For "Gate [B] [--]" the last "[" is at 9 and the "]" after it at 12, so mid(10, 2) gives "--"
  // and the "[B]" of the name is passed over.
  const int open = text.lastIndexOf('[');
  if (open < 0) return QString();
  const int close = text.indexOf(']', open + 1);
  // Without a closing bracket the length is -1, which makes mid() take the rest of the text.
  return text.mid(open + 1, close < 0 ? -1 : close - open - 1);
}

}  // namespace

// A plain QLabel takes neither focus nor drops; strong focus lets the keyboard reach
// keyPressEvent, and accepting drops lets the drag events arrive.
StartDateLabel::StartDateLabel(QWidget* parent) : QLabel(parent) {
  setAcceptDrops(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setToolTip(
      "\"Short Click\" to \"Change\" Start Date for the next reading from the device\r\n\"Click && Move\" to "
      "Drag&&Drop \"Start Date\" from on device to another");
}

void StartDateLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
  // Only remembers the press. Whether it becomes a click or a drag is settled by the move and
  // release handlers.
  press_at_ = event->position().toPoint();
  pressed_ = true;
}

void StartDateLabel::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_ || !(event->buttons() & Qt::LeftButton)) return;
  // Small jitters still count as a click: with a drag distance of 10, a move of 4 across and 5
  // down (9) does nothing, while 5 and 5 (10) starts the drag.
  if ((event->position().toPoint() - press_at_).manhattanLength() < QApplication::startDragDistance()) return;
  // Cleared before exec(), which runs its own event loop until the drop, so that the end of a drag
  // is not taken for a click as well.
  pressed_ = false;
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  mime->setData(kStartMime, text().toUtf8());
  // The drag takes ownership of the mime data here.
  drag->setMimeData(mime);
  drag->exec(Qt::CopyAction);
}

void StartDateLabel::mouseReleaseEvent(QMouseEvent* event) {
  // pressed_ is still set only if the press was a left one and no drag began since.
  if (pressed_ && event->button() == Qt::LeftButton) {
    pressed_ = false;
    emit droppedFrom(this);  // a plain click is a drop on itself
  }
}

void StartDateLabel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    emit droppedFrom(this);
    return;
  }
  QLabel::keyPressEvent(event);
}

void StartDateLabel::dragEnterEvent(QDragEnterEvent* event) {
  // source() is null for a drag from another application, and the cast fails for other widgets of
  // this one, so only start-date labels are accepted.
  if (qobject_cast<StartDateLabel*>(event->source()) != nullptr) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
}

void StartDateLabel::dragMoveEvent(QDragMoveEvent* event) {
  // Needs the same test as the enter event, because Qt delivers a drop only where the latest move
  // was accepted.
  if (qobject_cast<StartDateLabel*>(event->source()) != nullptr) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  }
}

void StartDateLabel::dropEvent(QDropEvent* event) {
  auto* source = qobject_cast<StartDateLabel*>(event->source());
  if (source == nullptr) return;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  emit droppedFrom(source);
}

// Joins the widget and the global class of the same name, which holds the device id that
// deviceId() returns. The API object is kept by reference and must outlive the tile, while the
// device, the actions and the shops are kept as the tile's own members for later editor calls.
TDeviceBlock::TDeviceBlock(TDevicesTI* tab, TDM_BS2API& api, const TDevice& device, bool selected,
                           const nlohmann::ordered_json& actions, const nlohmann::ordered_json& shops)
    : QFrame(tab),
      ::TDeviceBlock(api, device.Id()),
      tab_(tab),
      gAPI(api),
      device_(device),
      actions_(actions),
      shops_(shops) {
  const QString name = tab->deviceRegeditName() + qtext(device.Id());
  setObjectName(name);
  setFrameShape(QFrame::StyledPanel);
  auto* line = new QWidget(this);
  line->setObjectName(name);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(6, 2, 6, 2);

  selected_ = new QCheckBox(line);
  selected_->setObjectName("cbSelected_" + qtext(device.Id()));
  selected_->setAccessibleName("Collect punches of " + qtext(device.Name()) + " (" + qtext(device.Id()) +
                               ")");
  // Set before the signal is connected, so that showing the stored selection does not write it
  // again.
  selected_->setChecked(selected);
  connect(selected_, &QCheckBox::toggled, this, &TDeviceBlock::SelectedChange_ParentName);

  id_field_ = new QLineEdit(qtext(device.Id()), line);
  id_field_->setObjectName("edDevId");
  id_field_->setReadOnly(true);
  id_field_->setFixedWidth(110);
  id_field_->setAccessibleName("Device " + qtext(device.Id()) + " settings");
  id_field_->setToolTip(
      "DblClick = \"Edit\" Device Parameters\r\nRightClick = Menu to \"Copy & Paste\" Device Parameters");
  id_field_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The field is a plain QLineEdit, so its double-click and Enter are caught in this tile's
  // eventFilter.
  id_field_->installEventFilter(this);
  connect(id_field_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { tab_->showMenu(this, id_field_->mapToGlobal(at)); });

  label_ = new StartDateLabel(line);
  label_->setObjectName("lbStart_" + qtext(device.Id()));
  // The form "name [start]" is relied on elsewhere: bracketed() reads the date from it and
  // DeviceBlockLabel_DragDrop replaces only that part.
  label_->setText(qtext(device.Name()) + " [" + startText(device.Id()) + "]");
  label_->setAccessibleName("Start date of " + qtext(device.Name()) + " (" + qtext(device.Id()) + ")");
  connect(label_, &StartDateLabel::droppedFrom, this, &TDeviceBlock::DeviceBlockLabel_DragDrop);

  row->addWidget(selected_);
  row->addWidget(id_field_);
  row->addWidget(label_, 1);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(line);
  showIdLooks(false, device.Status());
}

QString TDeviceBlock::id() const {
  return qtext(deviceId());
}

void TDeviceBlock::SelectedChange_ParentName(bool selected) {
  // Exceptions must not leave a slot called by Qt, so a failed write ends here in a message.
  try {
    settingsui::writeBool(settings::deviceSelected(deviceId()), selected);
  } catch (const std::exception& e) {
    settingsui::showError(this, "Device selection not stored", qtext(e.what()));
  }
}

void TDeviceBlock::DeviceBlockLabel_DragDrop(StartDateLabel* source) {
  if (source == nullptr) return;
  // The source may be this tile's own label, in which case the current start is the proposal. The
  // dialog gets dh as the proposal, and the same variable is stored afterwards.
  std::string dh = utf8(bracketed(source->text()));
  if (!Execute_StartReadingDateFrom(window(), id(), dh)) return;
  try {
    // Stored before the label changes, so a refused write leaves the old date on show.
    settingsui::writeText(settings::deviceUltimLlegit(deviceId()), dh);
  } catch (const std::exception& e) {
    settingsui::showError(this, "Start date not stored", qtext(e.what()));
    return;
  }
  const QString text = label_->text();
  const int open = text.lastIndexOf('[');
  // Keeps all up to and including the last "[": in "Gate [--]" it is at 5, so left(6) gives "Gate
  // [" and the new date and "]" follow.
  label_->setText((open < 0 ? text + " [" : text.left(open + 1)) + qtext(dh) + "]");
}

// While editing, the id is bold and blue, and italic unless the status is 1. Otherwise an active
// device (status not 0) is bold black and an inactive one italic grey.
void TDeviceBlock::showIdLooks(bool editing, int status) {
  QFont font = id_field_->font();
  const bool active = status != 0;
  font.setBold(editing || active);
  font.setItalic(editing ? status != 1 : !active);
  id_field_->setFont(font);
  const char* colour = editing ? "#1565c0" : (active ? "black" : "grey");
  id_field_->setStyleSheet(QString("QLineEdit { color: %1; }").arg(colour));
}

void TDeviceBlock::Seleccionar_SelectEditFullDeviceParameters() {
  TDevice device;
  try {
    TResponse response;
    settingsui::runOffUiThread("Reading device " + id() + " from BioStar 2",
                               [&] { gAPI.getDevice(response, device, deviceId()); });
    // Thrown into the catch just below, so that a refused request and a failed call share one
    // message and one way out.
    if (!response.ok) throw std::runtime_error(response.code + " " + response.message);
  } catch (const std::exception& e) {
    settingsui::showError(this, "Device not read",
                          "Error on reading device \"" + id() + "\": " + qtext(e.what()));
    return;
  }
  // Replaces the copy taken from the device list, so active() answers from this latest read.
  device_ = device;
  showIdLooks(true, device.Status());
  DeviceEditorInput input;
  input.device_id = id();
  input.device_name = qtext(device.Name());
  input.tna_mode = device.TnaMode();
  input.fixed_code = device.TnaFixedCode();
  input.required = device.TnaRequired();
  for (const auto& key : device.tnaKeys) input.key_labels.push_back(key.Name());
  input.active = device.Status() != 0;
  input.actions = actions_;
  input.shops = shops_;
  const std::string body = Execute_SelectEditFullDeviceParameters(window(), input);
  // An inactive device can be opened in the editor, but its result is not sent; an empty body
  // means there is nothing to write.
  if (input.active && !body.empty()) {
    QString failure;
    try {
      TResponse response;
      settingsui::runOffUiThread("Writing the T&A settings of device " + id() + " to BioStar 2",
                                 [&] { gAPI.putDevice(response, deviceId(), body); });
      if (!response.ok) failure = qtext(response.code + " " + response.message);
    } catch (const std::exception& e) {
      failure = qtext(e.what());
    }
    if (!failure.isEmpty())
      settingsui::showError(this, "Device not updated",
                            "Error on UPDATING DEVICE \"" + id() + "\" INFO: " + failure);
  }
  // Reached after a failed write too, so the editing colours do not stay behind.
  showIdLooks(false, device.Status());
}

void TDeviceBlock::markNotTimeAndAttendance() {
  not_ta_ = true;
  // "&&" shows as one "&" in a check box, where a single one would mark a shortcut key; the
  // accessible name below needs no doubling.
  selected_->setText("not a T&&A device");
  selected_->setToolTip(
      "This device takes no part in time and attendance, yet it is selected for punch "
      "collection: untick it to stop collecting its events");
  selected_->setAccessibleName(selected_->accessibleName() + " (not a T&A device)");
}

bool TDeviceBlock::eventFilter(QObject* watched, QEvent* event) {
  if (watched == id_field_) {
    const bool dbl = event->type() == QEvent::MouseButtonDblClick;
    const bool enter =
        event->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                                              static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
    if (dbl || enter) {
      Seleccionar_SelectEditFullDeviceParameters();
      // Returning true ends the event here, so the line edit does not also act on it.
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace pages
