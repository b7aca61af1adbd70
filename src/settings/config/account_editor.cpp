#include "settings/config/account_editor.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>

#include "settings/config/field_builders.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/settings_index.h"

namespace {

// The three Skello employee fields the account can map, as "display text#code" items.
const QString kNone = "<none>#";
const QString kSkelloFields =
    "Skello Id.#id;Pay Id.Num.#profile.identity.payIdentificationNumber;"
    "HR Identity Num.#hrInformation.identityNumber";

QString valueName(const QString& nom, const QString& part, int n) {
  return nom + part + QString::number(n);
}

}  // namespace

TTabControl_amb_Variables::TTabControl_amb_Variables(QWidget* parent, const QString& nom,
                                                     const QString& str_1, const QString& str_2,
                                                     const QString& str_3, VerifyHandler verify)
    : QTabWidget(parent), nom_(nom), str_1_(str_1), str_2_(str_2), str_3_(str_3), verify_(std::move(verify)) {
  setObjectName("TC_" + nom);
  setProperty("TagString", nom);
  setAccessibleName("Accounts of " + nom);
}

int TTabControl_amb_Variables::accountCount() const {
  return multi_ ? count() - 2 : count();
}

void TTabControl_amb_Variables::build(bool isMulti) {
  multi_ = false;
  int n = 1;
  while (true) {
    addAccountTab(n, count());
    ++n;
    std::string next;
    try {
      next =
          TAPIRegistry::GetString(fieldbuilders::carpeta(), valueName(nom_, "-api-name-", n).toStdString());
    } catch (const std::exception&) {
      next.clear();
    }
    if (next.empty()) break;
  }
  if (isMulti) {
    addTab(new QWidget(this), "+");
    addTab(new QWidget(this), "-");
    tabBar()->setTabToolTip(count() - 2, "Add an account");
    tabBar()->setTabToolTip(count() - 1, "Remove the last account");
    multi_ = true;
  }
  setCurrentIndex(0);
  connect(this, &QTabWidget::currentChanged, this, &TTabControl_amb_Variables::tabChanged);
}

void TTabControl_amb_Variables::addAccountTab(int n, int index) {
  auto* tab = new QWidget(this);
  tab->setObjectName(nom_ + "_account_" + QString::number(n));
  insertTab(index, tab, QString::number(n));
  using fieldbuilders::NewEditField;
  QLineEdit* name = NewEditField(tab, valueName(nom_, "-api-name-", n), "Name", "", 16, 11, 100, false);
  QLineEdit* url = NewEditField(tab, valueName(nom_, "-api-url-", n), str_2_, str_1_, 126, 11, 319, false);
  QLineEdit* key = NewEditField(tab, valueName(nom_, "-api-key-", n), str_3_, "", 16, 54, 429, true);
  const QString suffix = " of account " + QString::number(n);
  name->setAccessibleName("Name" + suffix);
  url->setAccessibleName(str_2_ + suffix);
  key->setAccessibleName(str_3_ + suffix);
  QPushButton* test = fieldbuilders::NewButton(tab, "Test", nom_, n, verify_, 455, 29, 22, 30);
  test->setObjectName("Btn_test_" + nom_ + "_" + QString::number(n));
  test->setAccessibleName("Test access" + suffix);
  test->setToolTip("Try the access to Skello with this account");
  test->setProperty("TagObject", QVariant::fromValue(static_cast<QObject*>(name)));
  test->setGeometry(455, 29, 45, 22);
  using fieldbuilders::NewLinkedCombobox;
  NewLinkedCombobox(tab, valueName(nom_, "_id_to_biostar_", n), "to Biostar \"ID\"", 16, 97, 129, 11, true);
  NewLinkedCombobox(tab, valueName(nom_, "_field_title_", n), "to Biostar \"Title\"", 156, 97, 129, 11, true);
  NewLinkedCombobox(tab, valueName(nom_, "_csn_card_", n), "to Biostar \"CSN Card\"", 296, 97, 129, 11, true);
  for (auto* combo : tab->findChildren<TComboBoxInternalLink*>())
    combo->setAccessibleName(combo->etiqueta->text() + suffix);
  setTabToolTip(index, "Account " + QString::number(n));
  completeSkelloChoices(tab, n);
}

// API_Multi_OAuth2_UpgradeTTabItem_Skello: the three field choices, the link rule and the account's
// installation information.
void TTabControl_amb_Variables::completeSkelloChoices(QWidget* tab, int n) {
  using fieldbuilders::FillLinkedCombobox;
  const QString title = valueName(nom_, "_field_title_", n);
  FillLinkedCombobox(tab, title, kNone + ";" + kSkelloFields, "<none>", "", "", "");
  FillLinkedCombobox(tab, valueName(nom_, "_csn_card_", n), kNone + ";" + kSkelloFields, "<none>", "", "",
                     "");
  FillLinkedCombobox(tab, valueName(nom_, "_id_to_biostar_", n), kSkelloFields, "Skello Id.", title,
                     "Skello Id.", "Skello Id.");
  try {
    const std::string folder = fieldbuilders::carpeta();
    const std::string name = TAPIRegistry::GetString(folder, valueName(nom_, "-api-name-", n).toStdString());
    const std::string shops = TAPIRegistry::GetString(folder, settings::infoShopIds(n));
    std::string info = "{\"name\":\"" + name + "\"";
    if (!shops.empty()) info += "," + shops;
    info += "}";
    TAPIRegistry::SetString(folder, settings::infoNumAccountsOf(n), info);
  } catch (const std::exception&) {
    // the information is rebuilt the next time the tab is built
  }
}

void TTabControl_amb_Variables::tabChanged(int index) {
  if (acting_ || !multi_) return;
  const int accounts = accountCount();
  if (index == count() - 1) {  // "-": end the last account
    acting_ = true;
    if (accounts > 1) {
      const int k = accounts;
      QWidget* last = widget(accounts - 1);
      removeTab(accounts - 1);
      last->deleteLater();
      fieldbuilders::writeString(valueName(nom_, "-api-name-", k), "", this);
    }
    setCurrentIndex(0);
    acting_ = false;
  } else if (index == count() - 2) {  // "+": a tab for the next account number
    acting_ = true;
    addAccountTab(accounts + 1, accounts);
    setCurrentIndex(accounts);
    acting_ = false;
  }
}
