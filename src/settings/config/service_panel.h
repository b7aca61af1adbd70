// ServicePanel (P_service): whether the service is installed and in which state; creates, starts and
// stops it through the service control layer, the calls running off the UI thread.
#pragma once

#include <QFrame>
#include <functional>
#include <memory>

#include "platform/service_control.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class ServiceStatusView;

class ServicePanel : public QFrame {
  Q_OBJECT
 public:
  explicit ServicePanel(QWidget* parent);

  // Refreshes the panel and, when pressed, runs the action that fits the state, then refreshes again.
  void Btn_ServiceClick(bool pressed);
  // Stops a running service for the upgrade (indicator shown, button disabled meanwhile), then calls
  // `stopped`. False when the service is not installed or cannot be asked.
  bool stopForUpgrade(QProgressBar* indicator, QPushButton* button, const std::function<void()>& stopped);

  // Enables or disables the generated setting panels (they are not edited while the service runs).
  void setPanelsEnabler(std::function<void(bool)> enabler) { enable_panels_ = std::move(enabler); }
  // The double-click of the service image.
  void setUpgradeHandler(std::function<void()> handler) { upgrade_ = std::move(handler); }

  QLineEdit* E_Service() const { return E_Service_; }
  QLineEdit* E_Service_Status() const { return E_Service_Status_; }
  QPushButton* Btn_Service() const { return Btn_Service_; }
  QProgressBar* AIndicator() const { return AIndicator_; }
  // "Status": the read-only report of what the service does (BS2_Quendra status), refreshed on each click.
  QPushButton* Btn_Service_Report() const { return Btn_Service_Report_; }
  void showStatusReport();
  ServiceStatusView* statusView() const { return status_view_; }

  // A manager over the backend chosen for this machine, bound to the service's key in the hive.
  static std::unique_ptr<TServiceManager> openManager();
  // The service's state through that manager; throws when it is not installed or cannot be asked.
  static TServiceState currentState();
  // The program the "create" action installs.
  static std::string serviceExecutable();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showState(const QString& word, const QString& sentence);
  void runAction(const QString& action);

  QToolButton* img_ = nullptr;
  QLineEdit* E_Service_ = nullptr;
  QLineEdit* E_Service_Status_ = nullptr;
  QPushButton* Btn_Service_ = nullptr;
  QProgressBar* AIndicator_ = nullptr;
  QPushButton* Btn_Service_Report_ = nullptr;
  ServiceStatusView* status_view_ = nullptr;
  std::function<void(bool)> enable_panels_;
  std::function<void()> upgrade_;
};
