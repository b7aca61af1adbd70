/*
 * Edits numbered accounts, one tab each, with fields tied to stored values whose names contain the
 * account number. build creates tabs up to the first account without a name and, when several are
 * allowed, appends the "+" and "-" tabs. Accounts are added and removed only at the end, so their
 * numbers stay consecutive. accountCount leaves the two button tabs out, shown_account_ holds the
 * index to return to from them, and acting_ silences tabChanged while the code itself changes
 * tabs.
 */
#include "settings/config/account_editor.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "platform/json_path.h"
#include "settings/config/field_builders.h"
#include "settings/widgets/prompts.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/settings_index.h"

namespace {

// The three Skello employee fields the account can map, as "display text#code" items.
const QString kNone = "<none>#";
const QString kSkelloFields =
    "Skello Id.#id;Pay Id.Num.#profile.identity.payIdentificationNumber;"
    "HR Identity Num.#hrInformation.identityNumber";

QString qname(const std::string& name) {
  return QString::fromStdString(name);
}

}  // namespace

// The braces fill the result by position, so their order must follow the members of
// AccountValueNames. An editor name other than "skello" throws.
AccountValueNames accountValueNames(const QString& editor, int n) {
  if (editor != "skello")
    throw std::invalid_argument("No account values for the editor " + editor.toStdString());
  return {settings::skelloApiName(n),     settings::skelloApiUrl(n),     settings::skelloApiKey(n),
          settings::skelloIdToBiostar(n), settings::skelloFieldTitle(n), settings::skelloCsnCard(n)};
}

// Only keeps the texts and the handler; the tabs are created by build.
TTabControl_amb_Variables::TTabControl_amb_Variables(QWidget* parent, const QString& editor_name,
                                                     const QString& url_default, const QString& url_caption,
                                                     const QString& key_caption, VerifyHandler verify)
    : QTabWidget(parent),
      editor_name_(editor_name),
      url_default_(url_default),
      url_caption_(url_caption),
      key_caption_(key_caption),
      verify_(std::move(verify)) {
  setObjectName("TC_" + editor_name);
  setProperty("TagString", editor_name);
  setAccessibleName("Accounts of " + editor_name);
}

// multi_ is true only while the "+" and "-" tabs exist. Tabs 1, 2, + and - give 4 - 2 = 2
// accounts.
int TTabControl_amb_Variables::accountCount() const {
  return multi_ ? count() - 2 : count();
}

void TTabControl_amb_Variables::build(bool isMulti) {
  multi_ = false;
  int n = 1;
  // The tab is added before the next name is looked up, so account 1 gets one even when nothing is
  // stored. With names for accounts 1, 2 and 4 the loop ends at 3 and account 4 is not shown. A
  // failed read ends the list like an empty name.
  while (true) {
    addAccountTab(n, count());
    ++n;
    std::string next;
    try {
      next = TAPIRegistry::GetString(fieldbuilders::configFolder(), accountValueNames(editor_name_, n).name);
    } catch (const std::exception&) {
      next.clear();
    }
    if (next.empty()) break;
  }
  if (isMulti) {
    addTab(new QWidget(this), "+");
    addTab(new QWidget(this), "-");
    tabBar()->setTabToolTip(count() - 2, "Add an account (the + key on the account tabs)");
    tabBar()->setTabToolTip(count() - 1, "Remove the last account (the - key on the account tabs)");
    tabBar()->setAccessibleDescription("+ adds an account, - removes the last account");
    // Key presses go to the tab bar, not to this widget, so they have to be caught there.
    tabBar()->installEventFilter(this);
    multi_ = true;
  }
  setCurrentIndex(0);
  shown_account_ = 0;
  // Connected after the tabs exist, so that building them does not run the handlers.
  connect(this, &QTabWidget::currentChanged, this, &TTabControl_amb_Variables::tabChanged);
  connect(tabBar(), &QTabBar::tabBarClicked, this, &TTabControl_amb_Variables::tabClicked);
}

// n is the account number, counted from 1, and index the tab position, counted from 0. build
// appends at count(), while addAccount inserts before "+": with two accounts, number 3 goes to
// index 2.
void TTabControl_amb_Variables::addAccountTab(int n, int index) {
  auto* tab = new QWidget(this);
  tab->setObjectName(editor_name_ + "_account_" + QString::number(n));
  insertTab(index, tab, QString::number(n));
  const AccountValueNames values = accountValueNames(editor_name_, n);
  using fieldbuilders::cellOf;
  using fieldbuilders::NewEditField;
  // Built in screen order (the order of the Tab key): name, identifier and Test; the key; the choices.
  QLineEdit* name = NewEditField(tab, qname(values.name), "Name", "", 100, false);
  QLineEdit* url = NewEditField(tab, qname(values.url), url_caption_, url_default_, 319, false);
  QPushButton* test = fieldbuilders::NewButton(tab, "Test", editor_name_, n, verify_, 22, 45);
  QLineEdit* key = NewEditField(tab, qname(values.key), key_caption_, "", 429, true);
  const QString suffix = " of account " + QString::number(n);
  name->setAccessibleName("Name" + suffix);
  url->setAccessibleName(url_caption_ + suffix);
  key->setAccessibleName(key_caption_ + suffix);
  test->setObjectName("Btn_test_" + editor_name_ + "_" + QString::number(n));
  test->setAccessibleName("Test access" + suffix);
  test->setToolTip("Try the access to Skello with this account");
  // Lets a handler that receives only the button find the name field of the same account.
  test->setProperty("TagObject", QVariant::fromValue(static_cast<QObject*>(name)));
  using fieldbuilders::NewLinkedCombobox;
  // The combo boxes are created here without their items; completeSkelloChoices fills them at the
  // end, finding them by tab and value name.
  const QList<QWidget*> choices = {
      NewLinkedCombobox(tab, qname(values.id_to_biostar), "to Biostar \"ID\"", 129, 11, true),
      NewLinkedCombobox(tab, qname(values.field_title), "to Biostar \"Title\"", 129, 11, true),
      NewLinkedCombobox(tab, qname(values.csn_card), "to Biostar \"CSN Card\"", 129, 11, true)};
  for (auto* combo : tab->findChildren<TComboBoxInternalLink*>())
    combo->setAccessibleName(combo->caption_label->text() + suffix);

  auto* first = new QHBoxLayout;
  first->addWidget(cellOf(name), 1);
  // With stretch factors 1 and 3, this cell gets three quarters of the width shared with the name;
  // the Test button, with 0, keeps its own width.
  first->addWidget(cellOf(url), 3);
  first->addWidget(test, 0, Qt::AlignBottom);
  auto* second = new QHBoxLayout;
  second->addWidget(cellOf(key), 1);
  auto* third = new QHBoxLayout;
  for (QWidget* combo : choices) third->addWidget(cellOf(combo), 1);
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->addLayout(first);
  layout->addLayout(second);
  layout->addLayout(third);
  layout->addStretch(1);
  setTabToolTip(index, "Account " + QString::number(n));
  completeSkelloChoices(tab, n);
}

// API_Multi_OAuth2_UpgradeTTabItem_Skello: the three field choices, the link rule and the account's
// installation information.
void TTabControl_amb_Variables::completeSkelloChoices(QWidget* tab, int n) {
  using fieldbuilders::FillLinkedCombobox;
  const AccountValueNames values = accountValueNames(editor_name_, n);
  const QString title = qname(values.field_title);
  FillLinkedCombobox(tab, title, kNone + ";" + kSkelloFields, "<none>", "", "", "");
  FillLinkedCombobox(tab, qname(values.csn_card), kNone + ";" + kSkelloFields, "<none>", "", "", "");
  FillLinkedCombobox(tab, qname(values.id_to_biostar), kSkelloFields, "Skello Id.", title, "Skello Id.",
                     "Skello Id.");
  try {
    const std::string folder = fieldbuilders::configFolder();
    const std::string name = TAPIRegistry::GetString(folder, values.name);
    const std::string shops = TAPIRegistry::GetString(folder, settings::infoShopIds(n));
    // The name is the administrator's text inside a JSON string that goes to the vendor service.
    std::string info = "{\"name\":\"" + jsonpath::jsonEscape(name) + "\"";
    // The shop text is inserted as it is, so it must be a JSON member without outer braces. For
    // the name Nord the result is {"name":"Nord"}, or the same with a comma and the shop text
    // before the closing brace.
    if (!shops.empty()) info += "," + shops;
    info += "}";
    TAPIRegistry::SetString(folder, settings::infoNumAccountsOf(n), info);
  } catch (const std::exception&) {
    // the information is rebuilt the next time the tab is built
  }
}

// The "+" and "-" tabs are buttons, not pages: a keyboard shortcut (Ctrl+Tab, Ctrl+Shift+Tab, arrows) or
// the mouse wheel that lands on one goes back to the account shown; only a click on them acts.
void TTabControl_amb_Variables::tabChanged(int index) {
  if (acting_ || !multi_) return;
  if (index < accountCount()) {
    shown_account_ = index;
    return;
  }
  // Without the blocker, going back would call tabChanged again. The page still changes, as the
  // inner tab bar is a separate object. With two accounts, "+" is index 2; reaching it from
  // account 2 returns to index 1.
  const QSignalBlocker quiet(this);
  setCurrentIndex(shown_account_);
}

void TTabControl_amb_Variables::tabClicked(int index) {
  // A press beside the tabs reports index -1 and is dropped by the same test as a click on an
  // account.
  if (!multi_ || index < accountCount() || !(QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
  // Worked out now, while index and count belong together: with two accounts, index 3 removes and
  // index 2 adds.
  const bool remove = index == count() - 1;
  // After the tab bar has handled its own press.
  QTimer::singleShot(0, this, [this, remove] { remove ? removeLastAccount() : addAccount(); });
}

// Returning true uses the key up; false passes it on to the tab bar. The keypad flag is masked out
// so that + and - on the numeric keypad work too, while a key pressed with Ctrl or Alt is left
// alone.
bool TTabControl_amb_Variables::eventFilter(QObject* watched, QEvent* event) {
  if (watched != tabBar() || event->type() != QEvent::KeyPress || !multi_) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  switch (key->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Insert:
      addAccount();
      return true;
    case Qt::Key_Minus:
    case Qt::Key_Delete:
      removeLastAccount();
      return true;
    default:
      return false;
  }
}

// "-": ends the last account after asking (its name is emptied; the other values stay).
void TTabControl_amb_Variables::removeLastAccount() {
  const int accounts = accountCount();
  // Account 1 cannot be removed, so at least one account tab remains.
  if (accounts <= 1) return;
  const int k = accounts;
  const AccountValueNames values = accountValueNames(editor_name_, k);
  std::string name;
  try {
    name = TAPIRegistry::GetString(fieldbuilders::configFolder(), values.name);
  } catch (const std::exception&) {
    name.clear();
  }
  if (!settingsui::askYesNo(this, "Remove account",
                            "Remove account " + QString::number(k) + " \"" + QString::fromStdString(name) +
                                "\"?\r\nIts name is emptied, so that neither this program nor the service "
                                "counts it any more; its other values stay."))
    return;
  // removeTab can change the current tab, which tabChanged must not take for a choice by the user.
  acting_ = true;
  // Account k sits at index k - 1: the third of three accounts is at index 2. removeTab only
  // detaches the page, so it is deleted separately.
  QWidget* last = widget(accounts - 1);
  removeTab(accounts - 1);
  last->deleteLater();
  // The empty name is what makes build stop before this account next time.
  fieldbuilders::writeString(qname(values.name), "", this);
  setCurrentIndex(0);
  shown_account_ = 0;
  acting_ = false;
}

// "+": a tab for the next account number.
void TTabControl_amb_Variables::addAccount() {
  // The new account takes the next number and so the same value names as a removed account with
  // that number. Until a name is stored, build will not show it at the next start.
  const int accounts = accountCount();
  acting_ = true;
  addAccountTab(accounts + 1, accounts);
  setCurrentIndex(accounts);
  shown_account_ = accounts;
  acting_ = false;
  // Sent after acting_ is cleared, so listeners find the new tab selected and the widget reacting
  // normally again.
  emit accountTabAdded();
}
