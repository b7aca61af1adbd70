// The user-id change page: its controls, the list, picking origin and destinations.
#include "settings/pages/user_id_change.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/text_codec.h"
#include "settings/pages/user_id_pictures.h"
#include "settings/widgets/off_ui_call.h"
#include "settings/widgets/page_widgets.h"
#include "shared/biostar/bs2_api.h"

namespace {

// These texts are both what the combo shows and what orderParameter turns into the request, so
// rewording an entry changes the order asked of the server.
const QStringList& orderChoices() {
  static const QStringList choices{"user_id:ASC + name:ASC",
                                   "user_id:ASC + name:DESC",
                                   "user_id:DESC + name:ASC",
                                   "user_id:DESC + name:DESC",
                                   "name:ASC + user_id:ASC",
                                   "name:ASC + user_id:DESC",
                                   "name:DESC + user_id:ASC",
                                   "name:DESC + user_id:DESC",
                                   "user_group_id.name:ASC + name:ASC + user_id:ASC",
                                   "user_group_id.name:ASC + name:ASC + user_id:DESC",
                                   "user_group_id.name:ASC + name:DESC + user_id:ASC",
                                   "user_group_id.name:ASC + name:DESC + user_id:DESC"};
  return choices;
}
// Zero-based, so an entry inserted before it in orderChoices() moves the starting choice.
constexpr int kOrderAtStart = 5;  // the sixth: "name:ASC + user_id:DESC"

// PinExist() is compared as text: just the exact lower-case "true" counts, and an empty or
// differently written value means no PIN.
bool hasPin(const TUser& user) {
  return user.PinExist() == "true";
}

// A user with no credentials at all is not PIN-only, because the PIN itself must be there. The
// answer is stored per row by addRow and later decides whether several destinations may be picked
// and whether a move clears the origin.
bool isOnlyPin(const TUser& user) {
  return hasPin(user) && user.CardCount() == 0 && user.FingerprintTemplateCount() == 0 &&
         user.FaceCount() == 0 && user.VisualFaceCount() == 0;
}

}  // namespace

TFUserIdChange::TFUserIdChange(QWidget* parent) : QWidget(parent) {
  setObjectName("FUserChange");
  buildControls();
}

void TFUserIdChange::buildControls() {
  auto* heading = pagewidgets::heading("Change User-Id [Cards + Fingerprints + Face + Pin]",
                                       "LB_user_id_change_heading", this);
  applicationPicture_ = new QLabel(this);
  applicationPicture_->setObjectName("Img_application");
  applicationPicture_->setPixmap(useridpictures::picture("user-id").pixmap(32, 32));
  applicationPicture_->setAccessibleName("User-Id change picture");

  cb_order_by = new QComboBox(this);
  cb_order_by->setObjectName("cb_order_by");
  cb_order_by->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  E_filter = new QLineEdit(this);
  E_filter->setObjectName("E_filter");
  E_filter->setPlaceholderText("user id or name");
  E_filter->setClearButtonEnabled(true);
  E_filter->setMinimumWidth(160);
  Btn_Filter = new QPushButton(useridpictures::picture("refresh"), "Refesh", this);
  Btn_Filter->setObjectName("Btn_Filter");
  Btn_Filter->setAccessibleName("Refresh user list");
  Btn_change = new QPushButton("Change", this);
  Btn_change->setObjectName("Btn_change");
  Btn_change->setAccessibleName("Change user id");
  Btn_change->setToolTip("Move the origin's credentials to the destination(s)");

  SG_Users = new QTableWidget(0, ColumnCount, this);
  SG_Users->setObjectName("SG_Users");
  SG_Users->setAccessibleName("Users");
  SG_Users->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SG_Users->setSelectionBehavior(QAbstractItemView::SelectRows);
  SG_Users->setSelectionMode(QAbstractItemView::SingleSelection);
  SG_Users->setAlternatingRowColors(true);
  SG_Users->verticalHeader()->setVisible(false);
  SG_Users->setIconSize(QSize(18, 18));
  // The filter sees the grid's key presses before the table does, which is what lets eventFilter
  // turn Space and Enter into picks.
  SG_Users->installEventFilter(this);
  setHeaders();
  // This column is storage, not display: onlyPin reads its "1" back from the row.
  SG_Users->setColumnHidden(SC_only_pin, true);
  auto* header = SG_Users->horizontalHeader();
  header->setSectionResizeMode(SC_name, QHeaderView::Stretch);
  // The identity text takes what it needs, so the names keep room in a narrow window.
  header->setSectionResizeMode(SC_identity, QHeaderView::ResizeToContents);
  SG_Users->setColumnWidth(SC_id, 70);
  SG_Users->setColumnWidth(SC_group, 120);
  SG_Users->setColumnWidth(GC_selected, 40);

  auto* hint = new QLabel(
      "Click the marker column: first the origin (its credentials move), then the destination "
      "(several for a user with a PIN only); then \"Change\".",
      this);
  hint->setObjectName("LB_user_id_change_hint");
  hint->setWordWrap(true);

  auto* title_row = new QHBoxLayout;
  title_row->addWidget(heading, 1);
  title_row->addWidget(applicationPicture_);
  auto* tools = new QHBoxLayout;
  tools->addWidget(pagewidgets::buddyLabel("Order:", cb_order_by, this));
  tools->addWidget(cb_order_by);
  tools->addSpacing(12);
  tools->addWidget(pagewidgets::buddyLabel("Filter:", E_filter, this));
  tools->addWidget(E_filter, 1);
  tools->addWidget(Btn_Filter);
  tools->addSpacing(12);
  tools->addWidget(Btn_change);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(title_row);
  layout->addLayout(tools);
  layout->addWidget(hint);
  layout->addWidget(SG_Users, 1);
}

// The labels follow the order of the Column enum and must change with it; the blank fifth one
// belongs to GC_selected. They are set before the tooltip because setting them creates the header
// item that the tooltip is put on.
void TFUserIdChange::setHeaders() {
  SG_Users->setHorizontalHeaderLabels(
      {"user_id", "name", "userGroup", "Card/Finger/Face/V.Face/Pin/Op.Level", "", "only_pin"});
  SG_Users->horizontalHeaderItem(GC_selected)->setToolTip("Origin / destination");
}

void TFUserIdChange::fillOrderChoices() {
  if (cb_order_by->count() == orderChoices().size()) return;  // the administrator's choice stays
  cb_order_by->clear();
  cb_order_by->addItems(orderChoices());
  cb_order_by->setCurrentIndex(kOrderAtStart);
}

void TFUserIdChange::Inicialitza(TDM_BS2API& _gAPI) {
  gAPI = &_gAPI;
  setHeaders();
  // Holds back the combo's signals until this method returns, so that filling it cannot start a
  // load of its own; the one load is the explicit call at the end.
  const QSignalBlocker quiet(cb_order_by);
  fillOrderChoices();
  // A second round of connections would run each slot twice per click. In the marker column the
  // first run would pick the origin and the second would see the same row and unpick it again.
  if (!wired_) {
    wired_ = true;
    connect(cb_order_by, &QComboBox::currentIndexChanged, this, [this] { loadList(); });
    connect(Btn_Filter, &QPushButton::clicked, this, [this] { loadList(); });
    connect(E_filter, &QLineEdit::returnPressed, this, [this] { loadList(); });
    connect(SG_Users, &QTableWidget::cellClicked, this,
            [this](int row, int column) { SG_UsersCellClick(row, column); });
    connect(Btn_change, &QPushButton::clicked, this, [this] { Btn_changeClick(); });
  }
  loadList();
}

// The column names and the " + " separators pass through unchanged: "name:ASC + user_id:DESC"
// becomes "name:false + user_id:true". loadList encodes the result for the URL.
std::string TFUserIdChange::orderParameter(const QString& choice) {
  QString order = choice;
  // DESC first: replacing ASC first would leave "Dfalse".
  order.replace("DESC", "true");
  order.replace("ASC", "false");
  return order.toStdString();
}

// Counts of zero are written too, so the four counters stay in place: two cards, one fingerprint
// template and a PIN give "C.2/FG.1/FC.0/VF.0/Pin". The "/OL" ending depends on PasswordExist()
// being exactly "true".
QString TFUserIdChange::identityText(const TUser& user) {
  QString text = QString("C.%1/FG.%2/FC.%3/VF.%4")
                     .arg(user.CardCount())
                     .arg(user.FingerprintTemplateCount())
                     .arg(user.FaceCount())
                     .arg(user.VisualFaceCount());
  if (hasPin(user)) text += "/Pin";
  if (user.PasswordExist() == "true") text += "/OL";
  return text;
}

void TFUserIdChange::loadList() {
  if (gAPI == nullptr) return;
  // The order text holds spaces and plus signs, and a bare plus in a query may be read as a space,
  // so it is encoded first.
  const std::string order = textcodec::urlEncodeComponent(orderParameter(cb_order_by->currentText()));
  // Origin and destinations are kept as row numbers, which mean nothing once the rows are removed,
  // so the picks are dropped together with the rows.
  resetSelection();
  SG_Users->setRowCount(0);
  SG_Users->setColumnHidden(SC_only_pin, true);
  TUsers users;
  TResponse response;
  bool complete = true;
  try {
    settingsui::runOffUiThread("Reading the BioStar 2 users",
                               [&] { gAPI->getUsersList(response, users, 1, order); });
  } catch (const std::exception&) {
    // A user whose row did not read is the last one appended; the rows before it are shown.
    complete = false;
  }
  // The read can also fail before a single user was appended; the check for an empty list keeps
  // pop_back from running on nothing.
  if (!complete && !users.user.empty()) users.user.pop_back();
  const QString filter = E_filter->text();
  for (const auto& user : users.user) {
    const QString id = QString::fromStdString(user.UserId());
    const QString name = QString::fromStdString(user.Name());
    // The filter works on the list already read, and an empty one lets everyone through. Ids must
    // match in case, names need not: "an" finds the name "ANNA" but not the id "AN1".
    if (filter.isEmpty() || id.contains(filter, Qt::CaseSensitive) ||
        name.toLower().contains(filter.toLower())) {
      addRow(user);
    }
  }
}

// The row count before the insertion is the index of the new row. The table takes ownership of
// each item handed to setItem, and each column gets one, so later code such as the move can set
// texts without creating items.
void TFUserIdChange::addRow(const TUser& user) {
  const int row = SG_Users->rowCount();
  SG_Users->insertRow(row);
  auto put = [&](Column column, const QString& text) {
    SG_Users->setItem(row, column, new QTableWidgetItem(text));
  };
  put(SC_id, QString::fromStdString(user.UserId()));
  put(SC_name, QString::fromStdString(user.Name()));
  put(SC_group, QString::fromStdString(user.UserGroup.Name()));
  put(SC_identity, identityText(user));
  put(GC_selected, "");
  put(SC_only_pin, isOnlyPin(user) ? "1" : "");
  // Must come after the GC_selected item is put, since setMarker does nothing for a row without
  // that item.
  setMarker(row, "");
}

// QTableWidget returns no item for a row outside the grid, so such a row reads as empty text and
// onlyPin answers false for it.
QString TFUserIdChange::cell(int row, Column column) const {
  const auto* item = SG_Users->item(row, column);
  return item == nullptr ? QString() : item->text();
}

// The picture's name is read from the item's user data, because an icon cannot be turned back into
// the name it was made from.
QString TFUserIdChange::marker(int row) const {
  const auto* item = SG_Users->item(row, GC_selected);
  return item == nullptr ? QString() : item->data(Qt::UserRole).toString();
}

// Keeps the stored name, the icon, the accessible text and the tooltip of a marker in step, so a
// marker should be changed only through here. An empty name clears the icon and reads "not
// picked".
void TFUserIdChange::setMarker(int row, const QString& picture) {
  auto* item = SG_Users->item(row, GC_selected);
  if (item == nullptr) return;
  item->setData(Qt::UserRole, picture);
  item->setIcon(picture.isEmpty() ? QIcon() : useridpictures::picture(picture));
  const QString meaning = picture == kOriginPicture        ? "origin"
                          : picture == kDestinationPicture ? "destination"
                                                           : "not picked";
  item->setData(Qt::AccessibleTextRole, meaning);
  item->setToolTip(meaning);
}

bool TFUserIdChange::onlyPin(int row) const {
  return cell(row, SC_only_pin) == "1";
}

// Resets only the state, not the markers drawn in the grid. Callers clear those themselves or, as
// loadList does, remove the rows.
void TFUserIdChange::resetSelection() {
  selected_ = -1;
  origin_row_ = -1;
  destination_rows_.clear();
}

// Picks by state. With an ordinary origin, a click on row 3 makes it the origin (selected_ 0) and
// one on row 5 makes it the destination (selected_ 1). Clicks on other rows, or on row 3, are then
// ignored until row 5 is clicked again, which returns to 0.
void TFUserIdChange::SG_UsersCellClick(int row, int column) {
  if (column != GC_selected || row < 0 || row >= SG_Users->rowCount()) return;
  if (selected_ == -1) {
    setMarker(row, kOriginPicture);
    origin_row_ = row;
    selected_ = 0;
  } else if (selected_ == 0 && row != origin_row_ && !destination_rows_.contains(row)) {
    setMarker(row, kDestinationPicture);
    destination_rows_.append(row);
    // A PIN-only origin leaves the state at 0, so further rows can be added as destinations; with
    // other credentials one destination completes the choice.
    if (!onlyPin(origin_row_)) selected_ = 1;
  } else if (selected_ == 0 && destination_rows_.contains(row)) {
    setMarker(row, "");
    destination_rows_.removeAll(row);
  } else if (selected_ == 0 && row == origin_row_) {
    // The origin can be withdrawn only while no destination is picked, so destinations never stand
    // without an origin.
    if (destination_rows_.isEmpty()) {
      setMarker(row, "");
      resetSelection();
    }
  } else if (selected_ == 1 && destination_rows_.contains(row)) {
    setMarker(row, "");
    destination_rows_.removeAll(row);
    // State 1 holds exactly one destination, so removing it leaves just the origin and a new
    // destination may be chosen.
    selected_ = 0;
  }
}

// Space or Enter in the marker column picks like a click, so the grid works from the keyboard.
bool TFUserIdChange::eventFilter(QObject* watched, QEvent* event) {
  if (watched == SG_Users && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Without a current cell both values are -1, which the click handler rejects. The key is
      // consumed in the other columns too, where it picks nothing.
      SG_UsersCellClick(SG_Users->currentRow(), SG_Users->currentColumn());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
