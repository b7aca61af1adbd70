/*
 * Checks the Skello accounts one after the other, stores the shop ids of each, tries the BioStar 2
 * login and then fills the application settings page. Requests to Skello run off the UI thread
 * while the handlers wait for the answer, and one running flag shared by both click handlers turns
 * away a second click meanwhile. The check gathers its account failures into a single prompt and
 * stops there, while the page load shows a failure of groups or devices at once and goes on with
 * the next part.
 */
#include "settings/app/account_check.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QStringList>

#include "platform/json_path.h"
#include "platform/text_codec.h"
#include "settings/pages/config_values.h"
#include "settings/pages/devices_ti.h"
#include "settings/pages/options_list.h"
#include "settings/pages/user_groups_ti.h"
#include "settings/widgets/off_ui_call.h"
#include "settings/widgets/prompts.h"
#include "shared/devices/tna_settings.h"
#include "shared/foundation/settings_index.h"
#include "shared/skello/skello_api.h"

namespace {

using Json = nlohmann::ordered_json;
using settingsui::qtext;
using settingsui::utf8;

// Sets a flag for the life of the object.
class RunningFlag {
 public:
  explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
  // Clears the flag on every way out of a handler, early returns and exceptions included; left
  // set, it would make both buttons ignore all later clicks.
  ~RunningFlag() { flag_ = false; }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;

 private:
  bool& flag_;
};

std::string textValue(const std::string& name) {
  std::string text;
  settingsui::readText(name, text);
  return text;
}

// The installation values the account check needs that are empty, in words ("" when all are there).
QString missingInstallationValues() {
  QStringList missing;
  for (const std::string& name : {settings::endpoint_jwt_token, settings::endpoint_organisations})
    if (textValue(name).empty()) missing << "\"" + qtext(name) + "\"";
  return missing.join(", ");
}

// What failed beyond the account names, and what the administrator can do about it.
QString accountCheckAdvice(const QString& causes) {
  // The installation values are common to all accounts, so an empty one is reported in place of
  // the causes per account, which are then left out.
  const QString missing = missingInstallationValues();
  if (!missing.isEmpty())
    return "\r\nThe installation value(s) " + missing +
           " are missing: set them with \"BS2_Quendra config import FILE\" of the installation values, then "
           "press the button again.";
  return "\r\n" + causes +
         "\r\nCheck the organisationId and X-API-Key of the account on the configuration page (its \"Test\" "
         "button tries them), then press the button again.";
}

}  // namespace

// Encoding keeps a special character in the id from changing the path: an id "a/b" goes in as
// "a%2Fb" and stays one segment.
std::string organisationConfigUrl(int n) {
  return textValue(settings::endpoint_organisations) + "/" +
         textcodec::urlEncodeComponent(textValue(settings::skelloApiUrl(n))) + "/config";
}

// The window is also the Qt parent, so this object is deleted with it.
AccountCheck::AccountCheck(QWidget* window, TDM_apiSKELLO& skello, Parts parts)
    : QObject(window), window_(window), skello_(skello), parts_(std::move(parts)) {}

// The lambda may capture n and url by reference because the call hands back the answer, so both
// locals are still alive while the request runs. The address is built first, which keeps the
// settings reads on the calling thread.
std::optional<std::vector<skello::Shop>> AccountCheck::organisationShops(int n, const QString& account_name) {
  const std::string url = organisationConfigUrl(n);
  const std::string answer =
      settingsui::runOffUiThread("Reading the shops of Skello account \"" + account_name + "\"",
                                 [&] { return skello_.Get(n, url, false); });
  return skello::organisationShops(answer);
}

// The callback appends names, so without the clear a second call would double them. A failed read
// is shown here and not raised; the caller goes on with what the combo holds.
void AccountCheck::fillAccounts() {
  QComboBox* accounts = parts_.cbx_select_account_test;
  accounts->clear();
  try {
    parts_.API_Multi_APIKey_GetList(accounts);
  } catch (const std::exception& e) {
    settingsui::showError(window_, "Account list not read",
                          "ERROR reading \"Account List\": " + qtext(e.what()));
  }
}

void AccountCheck::FAppConfigBtn_AccesAplicacioClick() {
  if (running_) return;
  RunningFlag running(running_);
  fillAccounts();
  QComboBox* accounts = parts_.cbx_select_account_test;
  QComboBox* shop_combo = parts_.cbx_select_shopid_test;
  QString errors;
  QString causes;
  for (int i = 0; i < accounts->count(); ++i) {
    // The account number comes from the position in the combo: the first item is account 1. The
    // callback must therefore add the names in account order.
    const int n = i + 1;
    const QString name = accounts->itemText(i);
    std::optional<std::vector<skello::Shop>> shops;
    try {
      shops = organisationShops(n, name);
    } catch (const std::exception& e) {
      errors += "ERROR API ACCESS with Account: \"" + name + "\"" + "\r\n";
      causes += "\"" + name + "\": " + qtext(e.what()) + "\r\n";
      // One failing account does not end the loop, so the prompt can name all that failed.
      continue;
    }
    if (!shops) continue;  // no usable shop list: nothing stored, nothing reported
    std::string list;
    for (const auto& shop : *shops) {
      const std::string& id = shop.id;
      // Builds quoted ids parted by commas, without brackets: shops 12 and 34 are stored as
      // "12","34". An account with an empty shop list stores an empty text.
      list += (list.empty() ? "\"" : ",\"") + jsonpath::jsonEscape(id) + "\"";
      // The combo serves all accounts and keeps its entries between checks, so an id found before
      // is not added twice.
      if (shop_combo->findText(qtext(id)) < 0) shop_combo->addItem(qtext(id));
      // Selects an entry only when none is selected, which leaves the user's choice alone when the
      // check is repeated.
      if (shop_combo->currentIndex() < 0) shop_combo->setCurrentIndex(0);
    }
    try {
      settingsui::writeText(settings::infoShopIds(n), list);
    } catch (const std::exception& e) {
      // A storing failure goes into the errors but not the causes, so on its own it does not bring
      // up the advice about the organisationId and key.
      errors += "ERROR storing the shops of Account: \"" + name + "\": " + qtext(e.what()) + "\r\n";
    }
  }
  if (!errors.isEmpty()) {
    if (!causes.isEmpty()) errors += accountCheckAdvice(causes);
    settingsui::showPrompt(window_, {settingsui::PromptKind::Warning,
                                     "Skello account check",
                                     errors,
                                     {settingsui::PromptButton::Close},
                                     settingsui::PromptButton::Close});
    return;
  }
  // The login try must come before loginValid is asked, since its outcome is what decides whether
  // the page is loaded.
  if (parts_.btn_try_api_loginClick) parts_.btn_try_api_loginClick();
  if (parts_.loginValid && !parts_.loginValid()) {
    // Without BioStar 2 the page cannot be loaded: back to the connection panel, where the login is.
    if (parts_.showConfigPage) parts_.showConfigPage();
    settingsui::showWarning(window_, "BioStar 2 login failed",
                            "The BioStar 2 login failed, so the application settings were not loaded.\r\n"
                            "Check the connection on the configuration page (protocol, IP, port, User Id., "
                            "password), press \"Try Biostar2 local API Login\", then the access button.");
    return;
  }
  LoadApplicationSettings();
}

// Every shop of every account, in account order; with several accounts each name carries its account.
Json AccountCheck::shopList() {
  // Asks Skello again instead of using the stored lists, because those hold only ids and the names
  // are needed here. A failed request is not caught, so one failing account ends the whole list.
  QComboBox* accounts = parts_.cbx_select_account_test;
  Json shops = Json::array();
  for (int i = 0; i < accounts->count(); ++i) {
    const QString name = accounts->itemText(i);
    // With accounts North and South, a shop "Bar" of the first becomes "Bar [North]"; with a
    // single account it stays "Bar".
    const std::string suffix = accounts->count() == 1 ? "" : " [" + utf8(name) + "]";
    for (const auto& shop : organisationShops(i + 1, name).value_or(std::vector<skello::Shop>{}))
      shops.push_back({{"id", shop.id}, {"name", shop.name + suffix}});
  }
  return shops;
}

// Needs a filled account combo on entry: shopList reads it, and the refill comes only near the
// end. With an empty combo the devices are loaded with an empty shop list.
void AccountCheck::LoadApplicationSettings() {
  try {
    parts_.TI_UserGroups->Clean();
    parts_.TI_UserGroups->Upload();
  } catch (const std::exception& e) {
    settingsui::showError(window_, "User groups not read", "ERROR getUserGroupsList:" + qtext(e.what()));
  }
  try {
    parts_.TI_Devices->Clean();  // a tab that cannot be filled shows nothing rather than stale tiles
    const Json actions = tna::ActionList();
    // Fetched before Upload, so a failure here leaves the device tab empty instead of showing
    // devices without their shops.
    const Json shops = shopList();
    parts_.TI_Devices->Upload(actions, shops);
  } catch (const std::exception& e) {
    settingsui::showError(window_, "Devices not read", "ERROR getDeviceList:" + qtext(e.what()));
  }
  parts_.options->Load();
  fillAccounts();
  if (parts_.showApplicationPage) parts_.showApplicationPage();
}

void AccountCheck::VerifySkelloAPIAccessClick(QAbstractButton* button, int _account_num) {
  if (running_) return;
  RunningFlag running(running_);
  try {
    // Built inside the try, so an error while putting the address together also shows as "Nok".
    // The answer's content is not looked at; only an exception counts as failure.
    const std::string url = organisationConfigUrl(_account_num);
    settingsui::runOffUiThread("Testing Skello account " + QString::number(_account_num),
                               [&] { return skello_.Get(_account_num, url, false); });
    button->setText("Ok");
  } catch (const std::exception&) {
    button->setText("Nok");
  }
}
