// AppPageFixture: the application settings page built standalone for a test: a site of fakes, logged-in
// clients, the test page's two combos, the options list, the devices and user-group tabs and the account
// check wired to them, plus scripted answers for the message boxes.
#pragma once

#include <QComboBox>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "settings/app/account_check.h"
#include "settings/pages/devices_ti.h"
#include "settings/pages/options_list.h"
#include "settings/pages/user_groups_ti.h"
#include "shared/biostar/bs2_api.h"
#include "shared/skello/skello_api.h"
#include "support/prompt_script.h"
#include "support/site_fixture.h"

namespace settingstest {

// The integer (or boolean) value `name` of the configuration folder; fails when it is absent.
int storedInteger(const std::string& name);
// A fault answering `status` (0: unchanged) with `body` (none: the usual body) for paths under `prefix`.
sim::Fault fault(const std::string& prefix, int status, std::optional<std::string> body = std::nullopt);

// The account names of "skello" appended to the combo, the first selected (the settings frame's list).
void appendSkelloAccounts(QComboBox* combo);

class AppPageFixture {
 public:
  AppPageFixture();
  ~AppPageFixture();

  testsupport::SiteFixture site;
  ScriptedPrompts prompts;
  TDM_BS2API bs2;
  TDM_apiSKELLO skello;
  QWidget window;
  QComboBox* accounts = nullptr;  // cbx_select_account_test
  QComboBox* shops = nullptr;     // cbx_select_shopid_test
  OptionsList* options = nullptr;
  TDevicesTI* devices = nullptr;
  TUserGroupsTI* groups = nullptr;
  std::unique_ptr<AccountCheck> check;
  int login_tries = 0;
  int page_shown = 0;

  // The account check as Btn_AccesAplicacio runs it.
  void clickAccess() { check->FAppConfigBtn_AccesAplicacioClick(); }
  // A device with T&A keys "F1".."Fn" in BioStar 2, selected or not.
  void addDevice(const std::string& id, const std::string& name, bool selected, int status = 1,
                 const std::string& type_id = "10", int keys = 4);
};

}  // namespace settingstest
