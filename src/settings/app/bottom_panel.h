// TFAppBottomPanel: the strip at the bottom of the main window — access button, page images, refresh
// buttons, language choice and help menu — kept in step with the page shown.
#pragma once

#include <QFrame>
#include <QString>

class QComboBox;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

enum class TFHelp { helpSingle, helpMultiLanguage };

class TFAppBottomPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TFAppBottomPanel(QWidget* parent = nullptr);

  // Binds the panel to the main window's pages (any but _ti_config may be none), sets up language and help.
  void Inicialitzar(QStackedWidget* _tc, QWidget* _ti_config, QWidget* _ti_settings, QWidget* _ti_test,
                    QWidget* _ti_user_id_change, QWidget* _ti_aplicacio, TFHelp _help);
  // Shows the refresh button only on its page; a hint only when one is given.
  void AddRefresh(QToolButton* _btnRefresh, QWidget* _visibleOnTabItem, const QString& _hint);

  QPushButton* Btn_AccesAplicacio() const { return Btn_AccesAplicacio_; }
  QToolButton* imgConfig() const { return imgConfig_; }
  QToolButton* imgSettings() const { return imgSettings_; }
  QToolButton* imgTest() const { return imgTest_; }
  QToolButton* imgUserIdChange() const { return imgUserIdChange_; }
  QToolButton* imgAplicacio() const { return imgAplicacio_; }
  QToolButton* btnRefresh_A() const { return btnRefresh_A_; }
  QToolButton* btnRefresh_B() const { return btnRefresh_B_; }
  QComboBox* CB_Language() const { return CB_Language_; }
  QToolButton* imgHelp() const { return imgHelp_; }
  QMenu* PUpMnu_help() const { return PUpMnu_help_; }

 private:
  void pageChanged(int index);
  void fillHelpMenu();
  void setLanguageShown(bool shown);
  void MenuItemHelpClick(const QString& url);
  QToolButton* newImage(const QString& name, const QString& accessible, int standard_icon);

  QPushButton* Btn_AccesAplicacio_ = nullptr;
  QToolButton* imgConfig_ = nullptr;
  QToolButton* imgSettings_ = nullptr;
  QToolButton* imgTest_ = nullptr;
  QToolButton* imgUserIdChange_ = nullptr;
  QToolButton* imgAplicacio_ = nullptr;
  QToolButton* btnRefresh_A_ = nullptr;
  QToolButton* btnRefresh_B_ = nullptr;
  QComboBox* CB_Language_ = nullptr;
  class QLabel* L_Language_ = nullptr;
  QToolButton* imgHelp_ = nullptr;
  QMenu* PUpMnu_help_ = nullptr;
  QStackedWidget* TC_ = nullptr;
  QWidget* TI_config_ = nullptr;
  QWidget* TI_settings_ = nullptr;
  QWidget* TI_test_ = nullptr;
  QWidget* TI_user_id_change_ = nullptr;
  QWidget* TI_aplicacio_ = nullptr;
  TFHelp help_ = TFHelp::helpMultiLanguage;
};
