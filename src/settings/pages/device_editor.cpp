/*
 * Edits one device's T&A mode and its key rows, then splits the result in two: key actions and
 * shops go to the configuration folder, mode and labels into a body returned to the caller. The
 * constructor fills the widgets while building_ holds back change tracking; after that, edits set
 * tnaModified, which decides whether OK stores and whether Cancel asks. A row's position in rows_
 * is also its key code, so a drag has to renumber rows before anything is stored. The entry
 * function keeps the same dialog alive until the choice is stored or dropped.
 */
#include "settings/pages/device_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "platform/json_path.h"
#include "settings/pages/config_values.h"
#include "settings/pages/device_key_row.h"
#include "settings/widgets/prompts.h"
#include "shared/devices/device_block.h"
#include "shared/devices/tna_settings.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace {

using settingsui::qtext;

deviceeditor::Runner& runnerSlot() {
  static deviceeditor::Runner runner;
  return runner;
}

// The T&A mode as BioStar 2 numbers it (0..4); anything else fails.
int modeIndex(const std::string& text) {
  // At most three digits are let through, which keeps std::stoi in range. So "4" gives 4, "12"
  // passes this test but fails the limit below, and "-1" or an empty text fails here.
  const bool digits = !text.empty() && text.size() < 4 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) throw std::runtime_error("'" + text + "' is not a valid integer value");
  const int mode = std::stoi(text);
  if (mode > 4) throw std::runtime_error("T&A mode " + text + " is not one of 0 to 4");
  return mode;
}

QLabel* caption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

}  // namespace

TFDeviceParameters::TFDeviceParameters(QWidget* owner, const DeviceEditorInput& input)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      device_id_(input.device_id),
      active_(input.active) {
  setObjectName("FDevSCT");
  setWindowTitle(input.device_name + " (" + input.device_id + ") - " + (active_ ? "ACTIVE" : "INACTIVE"));
  setModal(true);
  setSizeGripEnabled(true);

  auto* layout = new QVBoxLayout(this);
  buildHeader(layout, input);

  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("TI_SelectClockType");
  scroll->setWidgetResizable(true);
  list_ = new QWidget(scroll);
  list_->setObjectName("LB_ClockType");
  list_layout_ = new QVBoxLayout(list_);
  list_layout_->setSpacing(0);
  list_layout_->setContentsMargins(0, 0, 0, 0);
  scroll->setWidget(list_);
  layout->addWidget(scroll, 1);

  ok_ = new QPushButton("Ok", this);
  ok_->setObjectName("btnOk");
  ok_->setDefault(true);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("btnCancel");
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);

  // The rows first, so that a mode BioStar 2 gives unreadably still leaves every key editable.
  buildRows(input);
  try {
    // When this throws, the mode box stays blank at index -1, and storeChanges later returns an
    // empty body while still storing key changes.
    applyMode(input.tna_mode, input.fixed_code, input.required);
  } catch (const std::exception& e) {
    settingsui::showError(owner, "Device editor",
                          "Error on \"TFDeviceParameters.Execute_SelectEditFullDeviceParameters\": " +
                              QString::fromStdString(e.what()));
  }
  // From here on a signal from the widgets counts as a person's edit; clearing this earlier would
  // make a freshly opened editor ask about lost changes.
  building_ = false;

  resize(settingsui::readIntegerOr(settings::FDevSCT_Width, 890),
         settingsui::readIntegerOr(settings::FDevSCT_Height, 550));
}

void TFDeviceParameters::buildHeader(QVBoxLayout* layout, const DeviceEditorInput& input) {
  auto* header = new QGridLayout;
  mode_ = new QComboBox(this);
  mode_->setObjectName("cbTnaMode");
  mode_->addItems({"Not Use", "By User", "By Schedule", "Last Choice", "Fixed"});
  // Adding items to an empty box selects the first one; the reset keeps "Not Use" from showing
  // before the real mode is known.
  mode_->setCurrentIndex(-1);
  // The doubled ampersand shows as one; a label with a buddy would take a single one as a shortcut
  // key.
  auto* mode_label = caption("T&&A Label", this);
  mode_label->setBuddy(mode_);
  required_ = new QCheckBox("Required:", this);
  required_->setObjectName("swRequired");
  required_->setLayoutDirection(Qt::RightToLeft);
  fixed_code_ = new QComboBox(this);
  fixed_code_->setObjectName("cbFixedCode");
  fixed_code_->setAccessibleName("Fixed T&A code");
  // Index and code differ by one: "Code 1" is index 0 and "Code 16" is index 15.
  for (int c = 1; c <= 16; ++c) fixed_code_->addItem("Code " + QString::number(c));
  auto* mode_line = new QHBoxLayout;
  mode_line->addWidget(mode_);
  mode_line->addWidget(required_);
  mode_line->addWidget(fixed_code_);
  mode_line->addStretch(1);
  header->addWidget(mode_label, 0, 0);
  header->addLayout(mode_line, 1, 0);
  header->addWidget(caption("T&A to Skello", this) /* a plain label: no mnemonic */, 1, 1, Qt::AlignBottom);
  if (input.shops.is_array() && !input.shops.empty()) {
    all_shops_ = new QComboBox(this);
    all_shops_->setObjectName("cbAllShops");
    all_shops_->setMaxVisibleItems(20);
    for (const auto& shop : input.shops)
      all_shops_->addItem(qtext(jsonpath::getTextOr(shop, "name", "")),
                          qtext(jsonpath::getTextOr(shop, "id", "")));
    all_shops_->setCurrentIndex(-1);
    auto* shop_label = caption("Add \"Shop\" to Skello", this);
    shop_label->setBuddy(all_shops_);
    header->addWidget(all_shops_, 0, 2);
    header->addWidget(shop_label, 1, 2);
    // activated comes only from a person's choice, so resetting the box to blank in the handler
    // does not call it again.
    connect(all_shops_, &QComboBox::activated, this, &TFDeviceParameters::AllCombobox_to_TACloudApp_Change);
  }
  header->setColumnMinimumWidth(0, 250);
  header->setColumnMinimumWidth(1, 180);
  header->setColumnStretch(2, 1);
  layout->addLayout(header);

  // Connected after the boxes are filled, so filling them does not reach the handlers.
  connect(mode_, &QComboBox::currentIndexChanged, this, &TFDeviceParameters::TnaMode_Change);
  connect(required_, &QCheckBox::toggled, this, &TFDeviceParameters::Tna_Change);
  connect(fixed_code_, &QComboBox::currentIndexChanged, this, &TFDeviceParameters::Tna_Change);
}

void TFDeviceParameters::buildRows(const DeviceEditorInput& input) {
  for (int c = tna::first_key_code; c <= tna::last_key_code; ++c) {
    // key_labels starts at key 1, so code 1 takes key_labels[0]. Code 0 and codes beyond the end
    // of the list get an empty label.
    const QString label =
        c >= 1 && c <= static_cast<int>(input.key_labels.size()) ? qtext(input.key_labels[c - 1]) : QString();
    auto* row = new DeviceKeyRow(c, label, input.actions, input.shops, list_);
    const std::string dev = settingsui::utf8(device_id_);
    const std::string code = std::to_string(c);
    // Stays empty when no shop is stored, which the row shows as a blank choice.
    std::string shop;
    settingsui::readText(settings::tnaKeyLocationId(dev, code), shop);
    row->selectStored(TDeviceBlock::GetTnaKey_URL(dev, code), TDeviceBlock::GetTnaKey_ID(dev, code), shop);
    row->setDraggable(active_);
    connect(row, &DeviceKeyRow::changed, this, &TFDeviceParameters::Tna_Change);
    connect(row, &DeviceKeyRow::dropped, this, &TFDeviceParameters::LB_ClockType_DragChange);
    rows_.append(row);
  }
  placeRows();
  enableLabels();
}

// Sets the fields in an order that survives an unreadable mode: the values, locks and visibility
// are settled before modeIndex can throw.
void TFDeviceParameters::applyMode(const std::string& tna_mode, int fixed_code, bool required) {
  required_->setChecked(required);
  // The code is brought into 1 to 16 before it becomes an index: 0 gives "Code 1" (index 0), 20
  // gives "Code 16" (index 15).
  fixed_code_->setCurrentIndex(std::clamp(fixed_code, 1, 16) - 1);
  // An inactive device locks the mode fields; the action and shop boxes of the rows are not locked
  // by this.
  mode_->setEnabled(active_);
  required_->setEnabled(active_);
  fixed_code_->setEnabled(active_);
  // Index -1 matches neither special mode, so both extra fields start hidden and stay so if the
  // next line throws.
  TnaMode_Change(-1);
  mode_->setCurrentIndex(modeIndex(tna_mode));
}

void TFDeviceParameters::TnaMode_Change(int index) {
  // Index 1 is "By User" and index 4 is "Fixed", so reordering the items of the mode box would
  // break both tests as well as the number sent to the device.
  required_->setVisible(index == 1);
  fixed_code_->setVisible(index == 4);
  Tna_Change();
}

// The common end of the edit signals from the mode fields and the rows.
void TFDeviceParameters::Tna_Change() {
  if (!building_) tnaModified = true;
}

void TFDeviceParameters::AllCombobox_to_TACloudApp_Change(int index) {
  if (index < 0) return;
  // The index can be passed straight on because this box and the shop boxes of the rows are filled
  // from the same list in the same order.
  for (DeviceKeyRow* row : rows_) row->chooseShop(index);
  all_shops_->setCurrentIndex(-1);
}

void TFDeviceParameters::LB_ClockType_DragChange(int from_code, int to_code) {
  const int count = static_cast<int>(rows_.size());
  // The codes are used as positions in rows_, so both must lie inside the list. Dropping a row on
  // itself changes nothing and must not set tnaModified.
  if (!active_ || from_code == to_code || from_code < 0 || to_code < 0 || from_code >= count ||
      to_code >= count)
    return;
  rows_.move(from_code, to_code);
  // Moving 2 to 5 puts the dragged row at 5 and shifts the rows at 3, 4 and 5 down to 2, 3 and 4.
  // Codes 2 to 5 are renumbered, and rows outside that span keep their code and marks.
  for (int code = std::min(from_code, to_code); code <= std::max(from_code, to_code); ++code) {
    rows_[code]->setCode(code);
    rows_[code]->markAllChanged();
  }
  placeRows();
  enableLabels();
  // Set by hand because markAllChanged emits no signal.
  tnaModified = true;
}

// Rebuilds the layout and the tab order from rows_, so the screen and the keyboard follow the same
// sequence after a drag. The old stretch goes with the other layout items and is added again once,
// below the last row.
void TFDeviceParameters::placeRows() {
  while (QLayoutItem* item = list_layout_->takeAt(0)) delete item;  // the rows stay, only their places go
  for (DeviceKeyRow* row : rows_) list_layout_->addWidget(row);
  list_layout_->addStretch(1);
  // The chain starts at the mode box and runs through label, action and, where there is one, shop
  // before going on to the next row.
  QWidget* previous = mode_;
  for (DeviceKeyRow* row : rows_) {
    setTabOrder(previous, row->labelField());
    setTabOrder(row->labelField(), row->actionCombo());
    previous = row->actionCombo();
    if (row->shopCombo() != nullptr) {
      setTabOrder(previous, row->shopCombo());
      previous = row->shopCombo();
    }
  }
}

void TFDeviceParameters::enableLabels() {
  // Code 0 has no label on the device. Since this depends on the current code, it must run again
  // after a drag: a row moved to 0 is locked and the one that left 0 opens up.
  for (DeviceKeyRow* row : rows_) row->labelField()->setEnabled(active_ && row->code() != 0);
}

// Collects first and writes afterwards, so a failed write throws before a body is returned. The
// marks in the rows are left set, which lets the caller run it again after a failure.
std::string TFDeviceParameters::storeChanges() {
  const std::string dev = settingsui::utf8(device_id_);
  std::vector<TAPIRegistry::ValueInfo> values;
  auto text = [](std::string name, std::string value) {
    TAPIRegistry::ValueInfo info;
    info.name = std::move(name);
    info.kind = TAPIRegistry::ValueKind::Text;
    info.text = std::move(value);
    return info;
  };
  std::vector<std::string> labels;
  for (DeviceKeyRow* row : rows_) {
    const std::string code = std::to_string(row->code());
    if (row->actionChanged()) {
      // URL and id are stored together, as selectStored needs both to find the action again.
      values.push_back(text(settings::tnaKeyUrl(dev, code), row->actionUrl()));
      values.push_back(text(settings::tnaKeyId(dev, code), row->actionId()));
    }
    if (row->shopChanged()) values.push_back(text(settings::tnaKeyLocationId(dev, code), row->shopId()));
    // Rows are in code order and code 0 is skipped, so labels[0] belongs to key 1. For an inactive
    // device the list stays empty.
    if (active_ && row->code() != 0) labels.push_back(settingsui::utf8(row->labelField()->text()));
  }
  // All changed keys in one write: a refused write leaves every stored key as it was.
  if (!values.empty()) TAPIRegistry::Create(appIdentity().config_folder, true)->WriteValues(values);
  if (mode_->currentIndex() < 0) return "";  // no readable mode: nothing to send
  // Adding 1 turns the index back into a code: index 0 is sent as 1.
  return tna::DeviceTnaBody(std::to_string(mode_->currentIndex()), fixed_code_->currentIndex() + 1,
                            required_->isChecked(), labels);
}

void TFDeviceParameters::done(int result) {
  try {
    settingsui::writeInteger(settings::FDevSCT_Width, width());
    settingsui::writeInteger(settings::FDevSCT_Height, height());
  } catch (const std::exception&) {
    // The size is a convenience; the editor's choices do not depend on it.
  }
  QDialog::done(result);
}

void deviceeditor::setRunner(Runner runner) {
  runnerSlot() = std::move(runner);
}

std::string Execute_SelectEditFullDeviceParameters(QWidget* _Owner, const DeviceEditorInput& _input) {
  TFDeviceParameters editor(_Owner, _input);
  // Each turn shows the same editor object, so choices and tnaModified survive a failed write or a
  // No to the question below.
  for (;;) {
    const bool ok = runnerSlot() ? runnerSlot()(editor) : editor.exec() == QDialog::Accepted;
    if (ok) {
      // OK without an edit skips the write and gives the caller no body to send.
      if (!editor.tnaModified) return "";
      try {
        return editor.storeChanges();
      } catch (const std::exception& e) {
        settingsui::showError(&editor, "Device settings not stored",
                              "The device settings could not be stored: " + QString::fromStdString(e.what()));
        // Back to the editor after the error, where the person can try OK again or cancel.
        continue;
      }
    }
    if (!editor.tnaModified) return "";
    // Only Yes drops the changes. No is also the last button given to the prompt, and anything but
    // Yes goes round the loop again.
    const bool discard =
        settingsui::showPrompt(&editor,
                               {settingsui::PromptKind::Warning,
                                "Discard device changes",
                                "Changes made to the device configuration will be lost.\r\nAre you sure?",
                                {settingsui::PromptButton::Yes, settingsui::PromptButton::No},
                                settingsui::PromptButton::No}) == settingsui::PromptButton::Yes;
    if (discard) return "";
  }
}
