// TTabControl_amb_Variables: the multi-account API-key editor — one tab per account (name, identifier,
// key, Test button, the three Skello field choices), plus "+" and "-" tabs that add and end accounts.
#pragma once

#include <QTabWidget>
#include <functional>
#include <string>

class QPushButton;

// The values of account n (from 1) of an editor, named by the settings index. Only the "skello" editor
// has accounts: another editor name throws std::invalid_argument.
struct AccountValueNames {
  std::string name;           // the account's name; an account exists while it is not empty
  std::string url;            // the second field (Skello: the organisation id)
  std::string key;            // the API key, stored scrambled
  std::string id_to_biostar;  // the three Skello field choices
  std::string field_title;
  std::string csn_card;
};
AccountValueNames accountValueNames(const QString& editor, int n);

class TTabControl_amb_Variables : public QTabWidget {
  Q_OBJECT
 public:
  using VerifyHandler = std::function<void(QPushButton*)>;

  // editor_name: "skello"; url_default: default of the second field; url_caption / key_caption: captions of
  // the second field and of the key field; verify: the Test buttons' handler.
  TTabControl_amb_Variables(QWidget* parent, const QString& editor_name, const QString& url_default,
                            const QString& url_caption, const QString& key_caption, VerifyHandler verify);

  // Builds the account tabs (account 1 always, then while the next account has a name) and, when isMulti,
  // the "+" and "-" tabs; then binds the tab-change handler.
  void build(bool isMulti);
  int accountCount() const;

  QString editorName() const { return editor_name_; }

 protected:
  // On the account tabs, "+" (or Insert) adds an account and "-" (or Delete) ends the last one, after
  // asking: the keyboard's way to the "+" and "-" tabs, which take a click only.
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // "+" added the tab of a new account (its controls join the end of the Tab order until it is redone).
  void accountTabAdded();

 private:
  void addAccountTab(int n, int index);
  void completeSkelloChoices(QWidget* tab, int n);
  void tabChanged(int index);
  void tabClicked(int index);
  void removeLastAccount();
  void addAccount();

  QString editor_name_;
  QString url_default_;
  QString url_caption_;
  QString key_caption_;
  VerifyHandler verify_;
  bool multi_ = false;
  bool acting_ = false;
  int shown_account_ = 0;  // the account tab shown last
};
