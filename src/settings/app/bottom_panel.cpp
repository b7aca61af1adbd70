/*
 * Builds the strip of buttons below the pages and keeps it in step with the page shown. The
 * constructor creates the widgets from left to right without knowing any page; Inicialitzar then
 * takes the stack and the pages, restores the stored language, fills the help menu and calls
 * pageChanged for the starting page. After that the stack's currentChanged signal drives
 * pageChanged, which decides what is visible and enabled. The page images get no click action
 * here; the main window connects them through the accessors.
 */
#include "settings/app/bottom_panel.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include "settings/widgets/look.h"
#include "settings/widgets/net_encoding.h"
#include "settings/widgets/prompts.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace {

std::string configFolder() {
  return appIdentity().config_folder;
}

// The help image opens its menu on a right click (and, for the keyboard, on Space or Enter).
class HelpButton : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  // popup returns at once, so the handler does not wait for a choice. The null test covers a
  // button that has not been given a menu yet.
  void contextMenuEvent(QContextMenuEvent* event) override {
    if (menu() != nullptr) menu()->popup(event->globalPos());
  }
};

}  // namespace

// The widgets are Qt children of the panel, which deletes them. The page pointers stay null until
// Inicialitzar, and pageChanged does nothing while TC_ is null.
TFAppBottomPanel::TFAppBottomPanel(QWidget* parent) : QFrame(parent) {
  setObjectName("FAppBottomPanel");
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(4);
  imgConfig_ = newImage("imgConfig", "Configuration page", QStyle::SP_ComputerIcon);
  imgSettings_ = newImage("imgSettings", "Application settings page", QStyle::SP_FileDialogDetailedView);
  imgTest_ = newImage("imgTest", "Test page", QStyle::SP_DialogApplyButton);
  imgUserIdChange_ = newImage("imgUserIdChange", "User-Id change page", QStyle::SP_DirHomeIcon);
  imgAplicacio_ = newImage("imgAplicacio", "Application page", QStyle::SP_DesktopIcon);
  for (QToolButton* image : {imgConfig_, imgSettings_, imgTest_, imgUserIdChange_, imgAplicacio_}) {
    layout->addWidget(image);
  }
  // The stretch takes the spare width, which keeps the page images at the left and pushes refresh,
  // access, language and help to the right.
  layout->addStretch(1);
  btnRefresh_A_ = newImage("btnRefresh_A", "Refresh", QStyle::SP_BrowserReload);
  btnRefresh_B_ = newImage("btnRefresh_B", "Refresh list", QStyle::SP_BrowserReload);
  layout->addWidget(btnRefresh_A_);
  layout->addWidget(btnRefresh_B_);
  Btn_AccesAplicacio_ = new QPushButton(">> Aplicacio >>", this);
  Btn_AccesAplicacio_->setObjectName("Btn_AccesAplicacio");
  Btn_AccesAplicacio_->setMinimumHeight(30);
  layout->addWidget(Btn_AccesAplicacio_);
  CB_Language_ = new QComboBox(this);
  CB_Language_->setObjectName("CB_Language");
  CB_Language_->addItems({"CAT", "ENG", "ESP"});
  CB_Language_->setToolTip("Selected Language");
  CB_Language_->setAccessibleName("Selected Language");
  layout->addWidget(CB_Language_);
  imgHelp_ = new HelpButton(this);
  imgHelp_->setObjectName("imgHelp");
  imgHelp_->setIcon(settingsui::drawnIcon(settingsui::DrawnIcon::Help));
  imgHelp_->setIconSize(QSize(24, 24));
  imgHelp_->setAutoRaise(true);
  imgHelp_->setToolTip("Press \"right mouse button\" to Display the Help List");
  imgHelp_->setAccessibleName("Help");
  // setMenu does not take ownership, so the menu is made a child of the button to be deleted with
  // it.
  PUpMnu_help_ = new QMenu(imgHelp_);
  PUpMnu_help_->setObjectName("PUpMnu_help");
  PUpMnu_help_->setTitle("Help");
  imgHelp_->setMenu(PUpMnu_help_);
  imgHelp_->setPopupMode(QToolButton::InstantPopup);
  imgHelp_->setStyleSheet("QToolButton::menu-indicator { image: none; }");
  layout->addWidget(imgHelp_);
}

// Takes the icon as an int, so the header needs no QStyle, and casts it back here. The button is
// created but not placed: the caller adds it to the layout.
QToolButton* TFAppBottomPanel::newImage(const QString& name, const QString& accessible, int standard_icon) {
  auto* image = new QToolButton(this);
  image->setObjectName(name);
  image->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(standard_icon)));
  image->setIconSize(QSize(24, 24));
  image->setAutoRaise(true);
  image->setAccessibleName(accessible);
  image->setToolTip(accessible);
  return image;
}

// The order matters: the language is selected before fillHelpMenu, which reads it from the combo
// box, and pageChanged comes last, when the pages are known. _tc must not be null, as its current
// index is read at the end.
void TFAppBottomPanel::Inicialitzar(QStackedWidget* _tc, QWidget* _ti_config, QWidget* _ti_settings,
                                    QWidget* _ti_test, QWidget* _ti_user_id_change, QWidget* _ti_aplicacio,
                                    TFHelp _help) {
  TC_ = _tc;
  TI_config_ = _ti_config;
  TI_settings_ = _ti_settings;
  TI_test_ = _ti_test;
  TI_user_id_change_ = _ti_user_id_change;
  TI_aplicacio_ = _ti_aplicacio;
  help_ = _help;
  connect(TC_, &QStackedWidget::currentChanged, this, &TFAppBottomPanel::pageChanged);
  for (QWidget* w :
       {imgConfig_, imgSettings_, imgTest_, imgUserIdChange_, imgAplicacio_, btnRefresh_A_, btnRefresh_B_}) {
    w->hide();
  }
  if (help_ == TFHelp::helpMultiLanguage) {
    CB_Language_->show();
    imgHelp_->show();
    QString stored;
    try {
      stored = QString::fromStdString(TAPIRegistry::GetString(configFolder(), settings::language));
    } catch (const std::exception&) {
    }
    // A failed read leaves the text empty and ends in the same fallback as an unknown language. A
    // stored "ESP" is found at index 2; "FRA" gives -1, so "ENG" at index 1 is selected.
    const int index = CB_Language_->findText(stored);
    CB_Language_->setCurrentIndex(index >= 0 ? index : CB_Language_->findText("ENG"));
    // Connected only after the stored language has been selected, so that restoring it does not
    // write it back.
    connect(CB_Language_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
      try {
        TAPIRegistry::SetString(configFolder(), settings::language, text.toStdString());
      } catch (const std::exception& e) {
        settingsui::showError(this, "Language not saved", QString::fromStdString(e.what()));
      }
    });
  } else {
    CB_Language_->hide();
    CB_Language_->setCurrentIndex(-1);
    imgHelp_->show();
  }
  fillHelpMenu();
  pageChanged(TC_->currentIndex());
}

// Rebuilds the menu from a stored JSON array of objects holding a name and an address per
// language: with ENG selected, an entry supplies "name_ENG" and "url_ENG".
void TFAppBottomPanel::fillHelpMenu() {
  PUpMnu_help_->clear();
  std::string text;
  try {
    text = TAPIRegistry::GetString(configFolder(), settings::help);
  } catch (const std::exception&) {
    text.clear();
  }
  // With exceptions switched off, malformed text gives a discarded value instead of a throw. No
  // usable array means no help, so the image and the language choice are both hidden; an empty
  // array is accepted and gives a menu without entries.
  const auto help = nlohmann::json::parse(text, nullptr, false);
  if (text.empty() || help.is_discarded() || !help.is_array()) {
    CB_Language_->hide();
    imgHelp_->hide();
    return;
  }
  const std::string language =
      help_ == TFHelp::helpMultiLanguage ? CB_Language_->currentText().toStdString() : "";
  for (const auto& element : help) {
    if (!element.is_object()) continue;
    const auto name = element.find("name_" + language);
    const auto url = element.find("url_" + language);
    // An entry without both texts in this language is skipped on its own. The string checks also
    // keep the get calls below from throwing on another JSON type.
    if (name == element.end() || url == element.end() || !name->is_string() || !url->is_string()) continue;
    QAction* item = PUpMnu_help_->addAction(QString::fromStdString(name->get<std::string>()));
    const QString address = QString::fromStdString(url->get<std::string>());
    item->setProperty("TagString", address);
    // The address is captured by value because the parsed JSON is gone by the time the entry is
    // chosen.
    connect(item, &QAction::triggered, this, [this, address] { MenuItemHelpClick(address); });
  }
}

void TFAppBottomPanel::MenuItemHelpClick(const QString& url) {
  if (!settingsui::openUrl(url)) {
    settingsui::showWarning(this, "Help not opened", "The help document could not be opened:\r\n" + url);
  }
}

// Ties the button to its page through the "TagObject" property, which pageChanged reads back as a
// QObject pointer; hence the cast. It may run before Inicialitzar, whose own pageChanged call then
// picks the page up.
void TFAppBottomPanel::AddRefresh(QToolButton* _btnRefresh, QWidget* _visibleOnTabItem,
                                  const QString& _hint) {
  _btnRefresh->setProperty("TagObject", QVariant::fromValue(static_cast<QObject*>(_visibleOnTabItem)));
  _btnRefresh->setToolTip(_hint);
  if (!_hint.isEmpty()) _btnRefresh->setAccessibleName(_hint);
  if (TC_ != nullptr) pageChanged(TC_->currentIndex());
}

// On the configuration page the access button replaces the page images; elsewhere it is the other
// way round.
void TFAppBottomPanel::pageChanged(int index) {
  if (TC_ == nullptr) return;
  QWidget* shown = TC_->widget(index);
  const bool on_config = shown == TI_config_;
  Btn_AccesAplicacio_->setVisible(on_config);
  imgConfig_->setVisible(!on_config);
  // The way back to the configuration page leads through the settings page: on TI_test_ the image
  // is visible but disabled, on TI_settings_ it can be clicked.
  imgConfig_->setEnabled(TI_settings_ != nullptr && shown == TI_settings_);
  const std::pair<QToolButton*, QWidget*> images[] = {{imgSettings_, TI_settings_},
                                                      {imgTest_, TI_test_},
                                                      {imgUserIdChange_, TI_user_id_change_},
                                                      {imgAplicacio_, TI_aplicacio_}};
  for (const auto& [image, page] : images) {
    image->setVisible(page != nullptr && !on_config);
    // The image of the page already shown stays visible but disabled, while a page passed as null
    // has its image hidden.
    image->setEnabled(page != nullptr && shown != page);
  }
  for (QToolButton* refresh : {btnRefresh_A_, btnRefresh_B_}) {
    // A button that never went through AddRefresh has no such property, so the cast gives null and
    // the button stays hidden.
    auto* page = qobject_cast<QWidget*>(refresh->property("TagObject").value<QObject*>());
    refresh->setVisible(page != nullptr && shown == page);
  }
}
