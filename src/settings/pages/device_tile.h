// pages::TDeviceBlock: a device tile of the "Devices to Punch" tab: the selection box, the device id
// (double-click: the device editor, right-click: copy and paste) and the start-date label.
#pragma once

#include <QFrame>
#include <QLabel>
#include <nlohmann/json.hpp>

#include "shared/biostar/bs2_device.h"
#include "shared/devices/device_block.h"

class QCheckBox;
class QLineEdit;
class TDevicesTI;

namespace pages {

// The start-date label: dragged onto any tile's label (its own included) it hands its date-time over;
// a plain click, Enter or Space counts as a drop on itself.
class StartDateLabel : public QLabel {
  Q_OBJECT
 public:
  explicit StartDateLabel(QWidget* parent);

 signals:
  void droppedFrom(StartDateLabel* source);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QPoint press_at_;
  bool pressed_ = false;
};

class TDeviceBlock : public QFrame, public ::TDeviceBlock {
  Q_OBJECT
 public:
  TDeviceBlock(TDevicesTI* tab, TDM_BS2API& api, const TDevice& device, bool selected,
               const nlohmann::ordered_json& actions, const nlohmann::ordered_json& shops);

  QString id() const;
  QCheckBox* selectedBox() const { return selected_; }
  QLineEdit* edDevId() const { return id_field_; }
  StartDateLabel* startLabel() const { return label_; }
  bool active() const { return device_.Status() != 0; }
  // Marks a selected device of a type that takes no part in time and attendance: it is shown only so that
  // it can be unselected.
  void markNotTimeAndAttendance();
  bool markedNotTimeAndAttendance() const { return not_ta_; }

  // The drop of a start-date label on this tile's label: the start-date dialog with the source's date-time
  // as proposal; on OK stored as this device's next read.
  void DeviceBlockLabel_DragDrop(StartDateLabel* source);
  // Opens the device editor for this device and sends its result to BioStar 2 when the device is active.
  void Seleccionar_SelectEditFullDeviceParameters();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SelectedChange_ParentName(bool selected);
  void showIdLooks(bool editing, int status);

  TDevicesTI* tab_;
  bool not_ta_ = false;
  TDM_BS2API& gAPI;
  TDevice device_;
  nlohmann::ordered_json actions_;
  nlohmann::ordered_json shops_;
  QCheckBox* selected_ = nullptr;
  QLineEdit* id_field_ = nullptr;
  StartDateLabel* label_ = nullptr;
};

}  // namespace pages
