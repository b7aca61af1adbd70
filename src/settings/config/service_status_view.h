// TFServiceStatus: the read-only, refreshable view of what BS2_Quendra status reports (service state, next
// runs, punch queue, read marks, today's error lines), made by the command's own code.
#pragma once

#include <QDialog>

#include "service/admin/status_report.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFServiceStatus : public QDialog {
  Q_OBJECT
 public:
  // `query` is how the service's unit state is asked (systemd of this machine unless a test gives another).
  explicit TFServiceStatus(QWidget* parent,
                           statusreport::UnitQuery query = statusreport::UnitQuery::system());

  // Gathers the report again (off the UI thread) and shows it.
  void refresh();

  QLabel* summary() const { return LB_status_summary; }
  QPlainTextEdit* report() const { return M_service_status; }
  QPushButton* refreshButton() const { return Btn_status_refresh; }

  // The one-line headline of a report: the service state, the queue and today's errors.
  static QString headline(const statusreport::Report& report);

 private:
  void showReport(const statusreport::Report& report);

  statusreport::UnitQuery query_;
  QLabel* LB_status_summary;
  QPlainTextEdit* M_service_status;
  QPushButton* Btn_status_refresh;
};
