// DeviceKeyRow: one T&A key code of the device editor (code, label on the device, Skello action, Skello
// shop), with the red marks of what the administrator changed.
#pragma once

#include <QFrame>
#include <nlohmann/json.hpp>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QAction;

class DeviceKeyRow : public QFrame {
  Q_OBJECT
 public:
  // actions: the action list ({"id","url","text","icon"}); shops: {"id","name"} objects, or an empty
  // array for no shop column.
  DeviceKeyRow(int code, const QString& label, const nlohmann::ordered_json& actions,
               const nlohmann::ordered_json& shops, QWidget* parent);

  int code() const { return code_; }
  void setCode(int code);  // renames the row's controls after the code
  QLabel* codeLabel() const { return code_label_; }
  QLineEdit* labelField() const { return label_; }
  QAction* undoAction() const { return undo_; }
  QComboBox* actionCombo() const { return action_; }
  QComboBox* shopCombo() const { return shop_; }  // nullptr without shops

  // The stored choice: the action whose url and id both match (else the first), the shop whose id matches
  // (else none). Not a change.
  void selectStored(const std::string& url, const std::string& id, const std::string& shop);
  // Chooses `index` in the shop combo as a change (the header's all-shops combo).
  void chooseShop(int index);
  // Everything counts as changed (the row moved to another code).
  void markAllChanged();
  bool actionChanged() const;
  bool shopChanged() const;
  std::string actionUrl() const;
  std::string actionId() const;
  std::string shopId() const;
  bool labelChanged() const { return label_changed_; }

  void setDraggable(bool draggable) { draggable_ = draggable; }

 signals:
  void changed();                            // any change by the administrator
  void dropped(int from_code, int to_code);  // a row dragged from from_code was dropped on this row

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(class QDragEnterEvent* event) override;
  void dropEvent(class QDropEvent* event) override;

 private:
  void markChosen(QComboBox* combo);
  void markLabel(bool changed);
  void startDrag();

  int code_;
  QLabel* code_label_;
  QLineEdit* label_;
  QAction* undo_;
  QString original_label_;
  QComboBox* action_;
  QComboBox* shop_ = nullptr;
  bool label_changed_ = false;
  bool quiet_ = true;  // selections made by the program are not changes
  bool draggable_ = false;
  QPoint press_at_;
};
