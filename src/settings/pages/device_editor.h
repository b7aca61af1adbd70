// TFDeviceParameters: the device editor (form "FDevSCT"): the device's T&A mode and, per key code 0..16,
// the label on the device, the Skello action and the Skello shop.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QVBoxLayout;
class DeviceKeyRow;

// What the editor shows of one device.
struct DeviceEditorInput {
  QString device_id;
  QString device_name;
  std::string tna_mode;  // as BioStar 2 gives it (a number in text)
  int fixed_code = 0;
  bool required = false;
  std::vector<std::string> key_labels;  // labels of keys 1, 2, ...
  bool active = false;
  nlohmann::ordered_json actions = nlohmann::ordered_json::array();  // the action list
  nlohmann::ordered_json shops = nlohmann::ordered_json::array();    // {"id","name"} objects
};

class TFDeviceParameters : public QDialog {
  Q_OBJECT
 public:
  TFDeviceParameters(QWidget* owner, const DeviceEditorInput& input);

  bool tnaModified = false;

  QComboBox* modeCombo() const { return mode_; }
  QCheckBox* requiredSwitch() const { return required_; }
  QComboBox* fixedCodeCombo() const { return fixed_code_; }
  QComboBox* allShopsCombo() const { return all_shops_; }     // nullptr without shops
  const QList<DeviceKeyRow*>& rows() const { return rows_; }  // in displayed order; row i holds code i
  DeviceKeyRow* row(int code) const { return rows_.value(code); }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  // Moves the row of code from_code onto the row of code to_code (what a row drag does): it takes that
  // code and place, the rows in between shift by one code towards its old place, and every row whose code
  // changed counts as changed in all its fields.
  void LB_ClockType_DragChange(int from_code, int to_code);

  // Stores the changed choices under the rows' codes and returns the device T&A body (OK).
  std::string storeChanges();

 protected:
  void done(int result) override;  // stores the client size under "FDevSCT.Width" / ".Height"

 private:
  void buildHeader(QVBoxLayout* layout, const DeviceEditorInput& input);
  void buildRows(const DeviceEditorInput& input);
  void applyMode(const std::string& tna_mode, int fixed_code, bool required);
  void TnaMode_Change(int index);
  void AllCombobox_to_TACloudApp_Change(int index);
  void Tna_Change();
  void enableLabels();
  void placeRows();

  QString device_id_;
  bool active_;
  QComboBox* mode_ = nullptr;
  QCheckBox* required_ = nullptr;
  QComboBox* fixed_code_ = nullptr;
  QComboBox* all_shops_ = nullptr;
  QWidget* list_ = nullptr;  // LB_ClockType
  QVBoxLayout* list_layout_ = nullptr;
  QList<DeviceKeyRow*> rows_;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool building_ = true;
};

namespace deviceeditor {
// Shows the editor modally and returns whether OK was pressed. Tests replace it to work the real widgets
// (choose, type, click Ok or Cancel); it runs again when a Cancel with changes is answered No.
using Runner = std::function<bool(TFDeviceParameters&)>;
void setRunner(Runner runner);  // empty: QDialog::exec
}  // namespace deviceeditor

// Runs the device editor. OK with changes: the changed choices are stored and the device T&A body to send
// is returned; otherwise "" (Cancel or closing with changes asks first; No keeps the editor open).
std::string Execute_SelectEditFullDeviceParameters(QWidget* _Owner, const DeviceEditorInput& _input);
