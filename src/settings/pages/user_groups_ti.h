// TUserGroupsTI: the "User Groups" tab: the BioStar 2 user groups as a tree with check boxes and, under
// each group, the devices selected for punch collection; every change stores every item.
#pragma once

#include <QString>
#include <QWidget>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;
class TDM_BS2API;

class TUserGroupsTI : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kNameRole = Qt::UserRole;     // the item's value name
  static constexpr int kTagRole = Qt::UserRole + 1;  // group or device id as integer

  TUserGroupsTI(QWidget* _AOwner, TDM_BS2API& _gAPI, const QString& _header,
                const QString& _user_group_regedit_name, bool _select_punchdevices_on_usergrup_regedit_name,
                const QString& _device_regedit_name);

  QString header() const { return header_; }
  QTreeWidget* tree() const { return tv; }
  // The item whose value name is `name`; nullptr when none.
  QTreeWidgetItem* item(const QString& name) const;

  void Clean();
  // Fills the tree from BioStar 2; a failure to read the groups is raised with its message.
  void Upload();
  // Stores the check state of every item under its name.
  void TV_UserGroupsChange();

 private:
  void addDevices(QTreeWidgetItem* group_item, const std::string& group_id);

  QTreeWidget* tv = nullptr;
  TDM_BS2API& gAPI;
  QString header_;
  QString user_group_regedit_name;
  bool select_punchdevices_on_usergrup_regedit_name;
  QString device_regedit_name;
  struct SelectedDevice {
    std::string id;
    std::string name;
  };
  std::vector<SelectedDevice> devices_;  // the devices selected for punch collection, read once per Upload
  bool devices_read_ = false;
  QMetaObject::Connection change_handler_;
};
