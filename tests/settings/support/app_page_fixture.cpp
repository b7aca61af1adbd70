/*
 * Wires the page's parts together over a site of fakes: the BioStar 2 client logs in first, then
 * the widgets are built on that client as children of one window, and last the account check
 * receives pointers to them. The check's two callbacks only count their calls, so a test can tell
 * which way a click went without the real frame. The helpers here read stored values, describe
 * faults and add devices.
 */
#include "support/app_page_fixture.h"

#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace settingstest {

int storedInteger(const std::string& name) {
  return TAPIRegistry::GetInteger(appIdentity().config_folder, name);
}

sim::Fault fault(const std::string& prefix, int status, std::optional<std::string> body) {
  sim::Fault f;
  f.path_prefix = prefix;
  f.status = status;
  f.body = std::move(body);
  return f;
}

// Names are read from number 1 until the next one is empty, so a gap ends the list: with names 1,
// 2 and 4 stored, only 1 and 2 are added. The first entry is added even when its name is empty, so
// the combo has at least one item.
void appendSkelloAccounts(QComboBox* combo) {
  const auto folder = TAPIRegistry::Create(appIdentity().config_folder, true);
  for (int n = 1;; ++n) {
    combo->addItem(QString::fromStdString(folder->ReadString(settings::skelloApiName(n))));
    if (folder->ReadString(settings::skelloApiName(n + 1)).empty()) break;
  }
  combo->setCurrentIndex(0);
}

AppPageFixture::AppPageFixture() {
  TResponse response;
  bs2.Login(response, site.biostar().apiUrl(), testsupport::SiteFixture::kBs2Login,
            testsupport::SiteFixture::kBs2Password, site.biostar().taUrl());
  accounts = new QComboBox(&window);
  accounts->setObjectName("cbx_select_account_test");
  shops = new QComboBox(&window);
  shops->setObjectName("cbx_select_shopid_test");
  options = new OptionsList(bs2, &window);
  devices = new TDevicesTI(&window, bs2, "Devices to Punch", "device_");
  groups = new TUserGroupsTI(&window, bs2, "User Groups", "userGroup_", true, "device_");
  AccountCheck::Parts parts;
  parts.cbx_select_account_test = accounts;
  parts.cbx_select_shopid_test = shops;
  parts.options = options;
  parts.TI_Devices = devices;
  parts.TI_UserGroups = groups;
  parts.API_Multi_APIKey_GetList = appendSkelloAccounts;
  parts.btn_try_api_loginClick = [this] { ++login_tries; };
  parts.showApplicationPage = [this] { ++page_shown; };
  check = std::make_unique<AccountCheck>(&window, skello, parts);
}

// The check goes first, while the widgets its parts point to, owned by the window, still exist.
AppPageFixture::~AppPageFixture() {
  check.reset();
}

// The keys are numbered from 1, so keys = 4 gives "F1" to "F4" and keys = 0 gives a device without
// any.
void AppPageFixture::addDevice(const std::string& id, const std::string& name, bool selected, int status,
                               const std::string& type_id, int keys) {
  sim::Bs2Device device;
  device.id = id;
  device.name = name;
  device.status = status;
  device.type_id = type_id;
  for (int i = 1; i <= keys; ++i) device.tna_keys.push_back({"F" + std::to_string(i), true});
  site.addDevice(device, selected);
}

}  // namespace settingstest
