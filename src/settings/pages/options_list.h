// OptionsList: the "Configuration Parameters" tab of the application settings page, every control
// stored under its own name at the moment it changes.
#pragma once

#include <QMap>
#include <QString>
#include <QWidget>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class TDM_BS2API;

class OptionsList : public QWidget {
  Q_OBJECT
 public:
  OptionsList(TDM_BS2API& gAPI, QWidget* parent = nullptr);

  // Shows the stored values (defaults for absent ones); a check box or the combo that changes state
  // stores its value, as a user change would. Enables the list.
  void Load();

  QCheckBox* checkBox(const QString& name) const { return checks_.value(name); }
  QLineEdit* edit(const QString& name) const { return edits_.value(name); }
  QComboBox* terminatedCombo() const { return terminated_; }
  QString multiAccountBaseCaption() const { return base_caption_; }

 private:
  struct CheckRow {
    const char* name;
    const char* caption;
    bool fallback;
  };
  QCheckBox* addCheck(class QGridLayout* grid, int row, const CheckRow& spec);
  QLineEdit* addEdit(class QGridLayout* grid, int row, const char* name, const char* prompt,
                     const QString& accessible, bool digits_only);
  void addTerminatedCombo(class QGridLayout* grid, int row);
  void CB_enable_multi_accountChange(bool on);
  void showEditText(const std::string& name, const std::string* fallback);

  TDM_BS2API& gAPI;
  QMap<QString, QCheckBox*> checks_;
  QMap<QString, bool> fallbacks_;
  QMap<QString, QLineEdit*> edits_;
  QComboBox* terminated_ = nullptr;
  QCheckBox* link_teams_ = nullptr;
  QString base_caption_;
};
