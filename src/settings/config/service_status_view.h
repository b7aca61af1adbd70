// ServiceStatusView: the read-only, refreshable view of what BS2_Quendra status reports (service state, next
// runs, punch queue, read marks, device health, today's error lines), made by the command's own code, with
// the devices' last 14 days as a chart and the preview of the next punch run.
#pragma once

#include <QDialog>
#include <functional>

#include "platform/service_control.h"
#include "service/admin/status_report.h"

class DeviceHealthChart;
class PunchPreviewView;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class ServiceStatusView : public QDialog {
  Q_OBJECT
 public:
  // How the service's state is read: the service panel's own reading (its service manager); it throws when
  // the service is not installed or cannot be asked.
  using StateReader = std::function<TServiceState()>;

  // `query` is how the report asks systemd; the state shown is the one `read_state` gives, so the view says
  // what the service panel says whichever backend controls the service.
  explicit ServiceStatusView(QWidget* parent, StateReader read_state,
                             statusreport::UnitQuery query = statusreport::UnitQuery::system());

  // Gathers the report again (off the UI thread) and shows it.
  void refresh();

  QLabel* summary() const { return LB_status_summary; }
  QPlainTextEdit* report() const { return M_service_status; }
  QPushButton* refreshButton() const { return Btn_status_refresh; }
  DeviceHealthChart* healthChart() const { return Chart_device_health; }
  // "Preview": what the next punch run would do, in a read-only window of its own (nullptr before).
  QPushButton* previewButton() const { return Btn_status_preview; }
  PunchPreviewView* previewView() const { return preview_view_; }
  void showPreview();

  // The one-line headline of a report: the service state, the queue and today's errors.
  static QString headline(const statusreport::Report& report);
  // The report's service entry as `read_state` gives it: the service panel's state word, or not installed
  // with the reason.
  static statusreport::ServiceState panelState(const std::string& unit, const StateReader& read_state);

 private:
  void showReport(const statusreport::Report& report);

  StateReader read_state_;
  statusreport::UnitQuery query_;
  QLabel* LB_status_summary;
  QPlainTextEdit* M_service_status;
  DeviceHealthChart* Chart_device_health;
  QPushButton* Btn_status_refresh;
  QPushButton* Btn_status_preview;
  PunchPreviewView* preview_view_ = nullptr;
};
