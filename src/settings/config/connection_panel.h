// ConnectionPanel (LBI_bs2_api): how to reach the local BioStar 2 server and with which administrator
// account; its login unlocks the settings program and stores the connection for the service.
#pragma once

#include <QFrame>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TDM_BS2API;

class ConnectionPanel : public QFrame {
  Q_OBJECT
 public:
  ConnectionPanel(QWidget* parent, TDM_BS2API* api);

  // Fills the fields from the configuration folder (protocol, address, ports, login id, password).
  void fill();
  // Logs in with the fields as shown; on success stores the eight connection values. True on success.
  bool tryLogin();
  // Tag 1 while the login is valid.
  bool valid() const;

  QLineEdit* E_bs2_password() const { return E_bs2_password_; }
  QPushButton* btn_try_api_login() const { return btn_try_api_login_; }
  // The cause shown under the fields after a login that failed on the server's certificate.
  QLabel* causeLabel() const { return L_bs2_api_cause_; }

  // Called after every login attempt with its result (the frame applies the view).
  void setLoginHandler(std::function<void()> handler) { login_handler_ = std::move(handler); }

  // The first IPv4 address of the machine other than loopback, else "127.0.0.1".
  static QString firstLocalAddress();

 private:
  void build();
  void buildTlsRow();
  void setHeader(bool valid);
  void showCause(const QString& cause);
  void storeConnection();
  void protocolChanged();
  void chooseCaFile();
  void noVerifyToggled(bool checked);

  TDM_BS2API* api_;
  std::function<void()> login_handler_;
  QLabel* L_bs2_api_header_ = nullptr;
  QRadioButton* RB_http_ = nullptr;
  QRadioButton* RB_https_ = nullptr;
  QLineEdit* E_bs2_api_ip_ = nullptr;
  QLineEdit* E_bs2_api_port_ = nullptr;
  QLineEdit* E_bs2_api_ta_port_ = nullptr;
  QLineEdit* E_bs2_userid_ = nullptr;
  QLineEdit* E_bs2_password_ = nullptr;
  QPushButton* btn_try_api_login_ = nullptr;
  QLineEdit* E_bs2_api_ca_file_ = nullptr;
  QToolButton* Btn_bs2_api_ca_file_ = nullptr;
  QCheckBox* CB_bs2_api_tls_no_verify_ = nullptr;
  QLabel* L_bs2_api_cause_ = nullptr;  // why the last login failed, when it can be told
};
