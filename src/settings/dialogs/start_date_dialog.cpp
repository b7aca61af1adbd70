/*
 * Lets a person pick a date and a time, starting from proposed ISO 8601 text, and hands the choice
 * back as ISO 8601 text. The entry function builds the dialog, which splits the proposal into a
 * local date field and a local time field, runs it through the replaceable runner or a plain modal
 * loop, then reads both fields back. Closing stores the window size on the way out.
 */
#include "settings/dialogs/start_date_dialog.h"

#include <QDateEdit>
#include <QDateTime>
#include <QFormLayout>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <chrono>

#include "platform/iso_time.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/settings_index.h"

namespace {

// Built on the first call, so a runner can be set before or after other statics exist; an empty
// one means the real modal loop.
startdate::Runner& runnerSlot() {
  static startdate::Runner runner;
  return runner;
}

// The proposal as a local date-time; a text that does not read gives now.
QDateTime proposalAsLocal(const std::string& proposal) {
  const auto instant = isotime::parse(proposal);
  if (!instant) return QDateTime::currentDateTime();
  const qint64 ms = instant->time_since_epoch().count();
  return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
}

void storeSize(const QSize& size) {
  try {
    auto folder = TAPIRegistry::Create(appIdentity().config_folder, true);
    folder->WriteInteger(settings::FStartDate_Width, size.width());
    folder->WriteInteger(settings::FStartDate_Height, size.height());
  } catch (const std::exception&) {
    // The size is a convenience: a hive that cannot take it leaves the chosen date untouched.
  }
}

}  // namespace

StartDateDialog::StartDateDialog(QWidget* owner, const QString& caption, const std::string& proposal)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName("FStartDate");
  setWindowTitle(caption);
  setModal(true);
  const QDateTime start = proposalAsLocal(proposal);

  date_ = new QDateEdit(start.date(), this);
  date_->setObjectName("edDate");
  date_->setCalendarPopup(true);
  date_->setDisplayFormat("yyyy-MM-dd");
  date_->setAccessibleName(tr("Date"));
  time_ = new QTimeEdit(start.time(), this);
  time_->setObjectName("edTime");
  time_->setDisplayFormat("HH:mm:ss");
  time_->setAccessibleName(tr("Time"));
  ok_ = new QPushButton("OK", this);
  ok_->setObjectName("btnOK");
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

  auto* fields = new QFormLayout;
  fields->addRow(tr("Date:"), date_);
  fields->addRow(tr("Time:"), time_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(ok_, 0, Qt::AlignRight);
  resize(196, 130);
}

std::string StartDateDialog::chosen() const {
  // Without a zone the date and time count as local time, the reverse of the conversion made for
  // the proposal.
  const QDateTime local(date_->date(), time_->time());
  const isotime::TimePoint instant{std::chrono::milliseconds(local.toMSecsSinceEpoch())};
  return isotime::formatLocal(instant);
}

void StartDateDialog::done(int result) {
  // The size is taken here because OK and the window's close button both end in this call.
  storeSize(size());
  QDialog::done(result);
}

void startdate::setRunner(Runner runner) {
  runnerSlot() = std::move(runner);
}

bool Execute_StartReadingDateFrom(QWidget* _Owner, const QString& _device, std::string& _dh) {
  StartDateDialog dialog(_Owner, _device, _dh);
  const bool ok = runnerSlot() ? runnerSlot()(dialog) : dialog.exec() == QDialog::Accepted;
  // The fields are read whatever the result, so a dialog closed without OK still rewrites _dh: an
  // unreadable proposal then comes back as the time of opening, with false. The caller has to
  // check the result before using the text.
  _dh = dialog.chosen();
  return ok;
}
