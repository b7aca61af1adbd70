// AccountCheck: the check of the Skello accounts with the refresh of their shop lists, and the loading
// of the application settings page (user groups, devices, options) that follows a good check.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "shared/skello/skello_answers.h"

class QAbstractButton;
class QComboBox;
class QWidget;
class TDM_apiSKELLO;
class TDevicesTI;
class OptionsList;
class TUserGroupsTI;

class AccountCheck : public QObject {
  Q_OBJECT
 public:
  struct Parts {
    QComboBox* cbx_select_account_test = nullptr;  // the test page's account combo
    QComboBox* cbx_select_shopid_test = nullptr;   // the test page's shop combo (never cleared)
    OptionsList* options = nullptr;
    TDevicesTI* TI_Devices = nullptr;
    TUserGroupsTI* TI_UserGroups = nullptr;
    // Appends the names of the "skello" accounts to the combo and selects the first
    // (API_Multi_APIKey_GetList of the settings frame).
    std::function<void(QComboBox*)> API_Multi_APIKey_GetList;
    // The BioStar 2 login try of the connection panel (btn_try_api_loginClick).
    std::function<void()> btn_try_api_loginClick;
    // Shows the application settings page.
    std::function<void()> showApplicationPage;
    // True while the BioStar 2 login is valid; none: taken as valid.
    std::function<bool()> loginValid;
    // Shows the configuration page with the connection panel (after a login try that failed).
    std::function<void()> showConfigPage;
  };

  AccountCheck(QWidget* window, TDM_apiSKELLO& skello, Parts parts);

  // Btn_AccesAplicacio and btnRefresh_A: checks every account, stores its shops, then (all good) tries the
  // BioStar 2 login and loads the page; otherwise shows the collected errors. A click while a check runs
  // does nothing.
  void FAppConfigBtn_AccesAplicacioClick();
  // The seven steps of loading the application settings page.
  void LoadApplicationSettings();
  // The Skello access test of an account tab: the button's caption becomes "Ok" on any answer, "Nok" on
  // a failure.
  void VerifySkelloAPIAccessClick(QAbstractButton* button, int _account_num);

  bool running() const { return running_; }

 private:
  // The shops of account n's organisation configuration, read off the UI thread; nothing when the answer
  // has no usable shop list.
  std::optional<std::vector<skello::Shop>> organisationShops(int n, const QString& account_name);
  void fillAccounts();
  nlohmann::ordered_json shopList();

  QWidget* window_;
  TDM_apiSKELLO& skello_;
  Parts parts_;
  bool running_ = false;
};

// "endpoint_organisations" + "/" + the organisation id of account n + "/config" (the id kept inside its
// path segment).
std::string organisationConfigUrl(int n);
