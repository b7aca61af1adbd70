// TTabControl_amb_Variables: the multi-account API-key editor — one tab per account (name, identifier,
// key, Test button, the three Skello field choices), plus "+" and "-" tabs that add and end accounts.
#pragma once

#include <QTabWidget>
#include <functional>

class QPushButton;

class TTabControl_amb_Variables : public QTabWidget {
  Q_OBJECT
 public:
  using VerifyHandler = std::function<void(QPushButton*)>;

  // nom: editor name ("skello"); str_1: default of the second field; str_2 / str_3: captions of the second
  // field and of the key field; verify: the Test buttons' handler.
  TTabControl_amb_Variables(QWidget* parent, const QString& nom, const QString& str_1, const QString& str_2,
                            const QString& str_3, VerifyHandler verify);

  // Builds the account tabs (account 1 always, then while the next account has a name) and, when isMulti,
  // the "+" and "-" tabs; then binds the tab-change handler.
  void build(bool isMulti);
  int accountCount() const;

  QString nom() const { return nom_; }

 private:
  void addAccountTab(int n, int index);
  void completeSkelloChoices(QWidget* tab, int n);
  void tabChanged(int index);

  QString nom_;
  QString str_1_;
  QString str_2_;
  QString str_3_;
  VerifyHandler verify_;
  bool multi_ = false;
  bool acting_ = false;
};
