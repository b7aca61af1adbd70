// TestPage: the "Test API" page, on which the administrator tries Skello and BioStar 2 by hand (employee
// list, free request, punches, CSN card) and reads every answer in the output memo.
#pragma once

#include <QWidget>
#include <string>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QAction;
class TDM_BS2API;
class TDM_apiSKELLO;
class TUser;

class TestPage : public QWidget {
  Q_OBJECT
 public:
  // The page talks to BioStar 2 through bs2 (the session of the connection panel) and to Skello through
  // skello; both outlive the page.
  TestPage(TDM_BS2API& bs2, TDM_apiSKELLO& skello, QWidget* parent = nullptr);

  // The two combos the account check fills: entry i is Skello account i + 1; the shop ids.
  QComboBox* accountCombo() const { return cbx_select_account_test; }
  QComboBox* shopCombo() const { return cbx_select_shopid_test; }
  QPlainTextEdit* output() const { return M_test; }

  // The URL field offers the installation's own addresses: rebuilt from the configuration folder.
  void refreshOfferedUrls();

  // The open shift the page keeps between punches.
  const std::string& clockId() const { return clock_id_; }
  const std::string& breaks() const { return breaks_; }
  const std::string& employee() const { return employee_; }

  // One line (or several, split at CR LF) at the end of the memo, which scrolls to it.
  void writeLine(const std::string& text);

  void Btn_test_get_employeesClick();
  void Btn_test_endpoint_sendClick();
  // Tag 1 clock-in, 2 clock-out, 3 clock-io, 4 break, at _dh (ISO 8601 in local time with offset).
  void Btn_test_post_clock_inoutClick(int tag, const std::string& _dh);
  // The menu items: the same punch at a date-time chosen in the start-date dialog.
  void change_date_timeClick(int tag);
  void Btn_test_add_csn_cardClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void buildControls();
  void buildLayout();
  void wire();
  QPushButton* punchButton(const char* name, const QString& caption, int tag, const QString& accessible);
  int selectedAccount() const;
  std::string employeeField() const;
  void punch(int tag, const std::string& dh);
  void writeCardLines(const TUser& user);

  TDM_BS2API& bs2_;
  TDM_apiSKELLO& skello_;

  QComboBox* cbx_select_account_test;
  QComboBox* cbx_select_shopid_test;
  QLineEdit* E_test_employee_id;
  QLineEdit* E_test_csn_card;
  QPushButton* Btn_test_get_employees;
  QPushButton* Btn_test_post_clock_in;
  QPushButton* Btn_test_post_clock_out;
  QPushButton* Btn_test_post_clock_io;
  QPushButton* Btn_test_port_break_start;
  QAction* change_date_time_in;
  QAction* change_date_time;
  QPushButton* Btn_test_add_csn_card;
  QComboBox* CE_test_endpoint_url;
  QPlainTextEdit* M_test_endpoint_body;
  QPushButton* Btn_test_endpoint_send;
  QPushButton* Btn_test_clear;
  QPushButton* Btn_test_2_clear;
  QPlainTextEdit* M_test;

  // The open shift: clock id, breaks text and the employee it belongs to ("" at start).
  std::string clock_id_;
  std::string breaks_;
  std::string employee_;
};
