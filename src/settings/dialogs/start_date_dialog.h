// The start-date dialog: a date and a time chosen from a proposal (a device's next read, a test clock).
#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QDateEdit;
class QTimeEdit;
class QPushButton;

// A small tool window with a date field, a time field and an "OK" button.
class StartDateDialog : public QDialog {
  Q_OBJECT
 public:
  // caption: the window title; proposal: ISO 8601 text (anything that does not read gives now).
  StartDateDialog(QWidget* owner, const QString& caption, const std::string& proposal);

  QDateEdit* dateField() const { return date_; }
  QTimeEdit* timeField() const { return time_; }
  QPushButton* okButton() const { return ok_; }
  // The chosen date and time as ISO 8601 in local time with offset.
  std::string chosen() const;

 protected:
  void done(int result) override;  // stores the client size under "FStartDate.Width" / ".Height"

 private:
  QDateEdit* date_;
  QTimeEdit* time_;
  QPushButton* ok_;
};

namespace startdate {
// Runs the dialog modally and returns whether OK was pressed. Tests replace it to work the real
// widgets of the dialog (set fields, click OK or close) instead of waiting for a person.
using Runner = std::function<bool(StartDateDialog&)>;
void setRunner(Runner runner);  // empty: QDialog::exec
}  // namespace startdate

// Opens the dialog captioned _device with _dh as proposal. On return _dh holds the date field and time
// field as ISO 8601 in local time with offset; the result says whether OK was pressed.
bool Execute_StartReadingDateFrom(QWidget* _Owner, const QString& _device, std::string& _dh);
