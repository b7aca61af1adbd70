/*
 * Shows the BioStar 2 user groups as a tree of check boxes, optionally with the selected devices
 * below each group, and stores the check states in the configuration folder. Upload reads the
 * groups, builds the items with their stored states and only then connects the change handler;
 * from there a change by the user writes the whole tree back. An item carries the name of its
 * configuration value, which serves both to find a parent and to store the state. Clean has to run
 * before a repeated Upload, which does not empty the tree itself.
 */
#include "settings/pages/user_groups_ti.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "settings/pages/config_values.h"
#include "settings/widgets/off_ui_call.h"
#include "settings/widgets/prompts.h"
#include "shared/biostar/bs2_api.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace {

using settingsui::qtext;

// An id that does not start with a number, or is too large for an int, gives tag 0.
int tagOf(const std::string& id) {
  try {
    return std::stoi(id);
  } catch (const std::exception&) {
    return 0;
  }
}

QTreeWidgetItem* newItem(const QString& text, const std::string& name, const std::string& id, bool checked) {
  auto* item = new QTreeWidgetItem(QStringList{text});
  item->setData(0, TUserGroupsTI::kNameRole, qtext(name));
  item->setData(0, TUserGroupsTI::kTagRole, tagOf(id));
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  return item;
}

}  // namespace

TUserGroupsTI::TUserGroupsTI(QWidget* _AOwner, TDM_BS2API& _gAPI, const QString& _header,
                             const QString& _user_group_regedit_name,
                             bool _select_punchdevices_on_usergrup_regedit_name,
                             const QString& _device_regedit_name)
    : QWidget(_AOwner),
      gAPI(_gAPI),
      header_(_header),
      user_group_regedit_name(_user_group_regedit_name),
      select_punchdevices_on_usergrup_regedit_name(_select_punchdevices_on_usergrup_regedit_name),
      device_regedit_name(_device_regedit_name) {
  setObjectName("TI_UserGroups");
  tv = new QTreeWidget(this);
  tv->setObjectName("tv");
  tv->setHeaderHidden(true);
  tv->setAccessibleName("User groups and their punch devices");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tv);
}

QTreeWidgetItem* TUserGroupsTI::item(const QString& name) const {
  for (QTreeWidgetItemIterator it(tv); *it != nullptr; ++it)
    if ((*it)->data(0, kNameRole).toString() == name) return *it;
  return nullptr;
}

void TUserGroupsTI::Clean() {
  // Disconnected first so that emptying the tree cannot reach the handler, which would store what
  // is left of it.
  disconnect(change_handler_);
  tv->clear();
  devices_.clear();
  devices_read_ = false;
}

void TUserGroupsTI::Upload() {
  disconnect(change_handler_);
  TResponse response;
  T2UserGroups groups;
  settingsui::runOffUiThread("Reading the user groups from BioStar 2",
                             [&] { gAPI.BS2_getUserGroups(response, groups); });
  if (!response.ok) throw std::runtime_error(response.code + " " + response.message);
  for (const T2UserGroup& group : groups.userGroup) {
    const std::string name = settings::userGroup(group.Id());
    // A group without a stored value starts out checked, while a device below it starts unchecked.
    auto* group_item = newItem(qtext(group.Name()), name, group.Id(), settingsui::readBoolOr(name, true));
    // A group that names itself as parent is a root. For the others the parent must already be in
    // the tree: if 7 has parent 3 but is listed before it, 7 is dropped, and groups below 7 are
    // dropped too because their parent is not found.
    if (group.ParentId() != group.Id()) {
      QTreeWidgetItem* parent = item(qtext(settings::userGroup(group.ParentId())));
      if (parent == nullptr) {  // listed before its parent: left out of the tree
        delete group_item;
        continue;
      }
      parent->addChild(group_item);
    } else {
      tv->addTopLevelItem(group_item);
    }
    if (select_punchdevices_on_usergrup_regedit_name) addDevices(group_item, group.Id());
    group_item->setExpanded(true);
  }
  // Connected last, because filling the tree changes items as well and must not store anything.
  change_handler_ = connect(tv, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
    if (column == 0) TV_UserGroupsChange();
  });
}

// The selected devices under a group; the device list is read once per Upload, and a failure to read it
// leaves the groups without device items.
void TUserGroupsTI::addDevices(QTreeWidgetItem* group_item, const std::string& group_id) {
  if (!devices_read_) {
    // Set before the attempt, so a failing read is not repeated for the next groups.
    devices_read_ = true;
    try {
      TResponse response;
      TDevices devices;
      settingsui::runOffUiThread("Reading the device list from BioStar 2",
                                 [&] { gAPI.getDevicesList(response, devices); });
      if (!response.ok) return;
      for (const TDevice& device : devices.device)
        if (settingsui::readBoolOr(settings::deviceSelected(device.Id()), false))
          devices_.push_back({device.Id(), device.Name()});
    } catch (const std::exception&) {
      devices_.clear();
      return;
    }
  }
  for (const SelectedDevice& device : devices_) {
    // The name joins group and device, so the same device can be checked under one group and not
    // under another.
    const std::string name = settings::userGroupDevice(group_id, device.id);
    auto* device_item = newItem(qtext(device.name + "(" + device.id + ")"), name, device.id,
                                settingsui::readBoolOr(name, false));
    QFont italic = device_item->font(0);
    italic.setItalic(true);
    device_item->setFont(0, italic);
    device_item->setForeground(0, QColor("#1565c0"));
    group_item->addChild(device_item);
  }
}

// Writes 1 or 0 for the whole tree, not just for the changed item, so defaults on show become
// stored values with the first change. When writing fails the user sees a message and the boxes
// keep their new state.
void TUserGroupsTI::TV_UserGroupsChange() {
  std::vector<TAPIRegistry::ValueInfo> values;
  for (QTreeWidgetItemIterator it(tv); *it != nullptr; ++it) {
    TAPIRegistry::ValueInfo value;
    value.name = settingsui::utf8((*it)->data(0, kNameRole).toString());
    value.kind = TAPIRegistry::ValueKind::Integer;
    value.integer = (*it)->checkState(0) == Qt::Checked ? 1 : 0;
    values.push_back(std::move(value));
  }
  try {
    TAPIRegistry::Create(appIdentity().config_folder, true)->WriteValues(values);
  } catch (const std::exception& e) {
    settingsui::showError(this, "User groups not stored", qtext(e.what()));
  }
}
