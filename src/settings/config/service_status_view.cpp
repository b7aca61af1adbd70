/*
 * Gathers a status report and shows it as a coloured headline, a device health chart and the full
 * text. refresh() collects the report off the UI thread and replaces its service entry with the
 * state given by the reader passed in; showReport() then fills the three widgets from that single
 * report, so they agree with each other. The preview of the next punch run is a child window,
 * created on first use.
 */
#include "settings/config/service_status_view.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <sstream>

#include "service/admin/status_cmd.h"
#include "settings/config/device_health_chart.h"
#include "settings/config/punch_preview_view.h"
#include "settings/config/service_state_texts.h"
#include "settings/widgets/look.h"
#include "settings/widgets/off_ui_call.h"
#include "settings/widgets/prompts.h"

namespace {

// The installed flag is tested first, so an entry whose reading failed gets the missing-service
// word, the same one the panel shows.
QString serviceWord(const statusreport::ServiceState& service) {
  if (!service.installed) return missingServiceTexts().word;
  return service.active_state.empty() ? QString("---") : QString::fromStdString(service.active_state);
}

// Green when punches flow, amber when they wait or the service is down, red on errors today.
QString headlineColour(const statusreport::Report& report) {
  // Red is tested first and wins: with one error line and three queued punches the headline is
  // red, not amber. An unreadable queue or a configuration problem counts as an error too, even
  // when the log has no lines.
  if (!report.log.lines.empty() || !report.queue.problem.empty() || !report.config_problem.empty())
    return "#b00020";
  if (!report.service.running || report.queue.queued > 0) return "#9a6700";
  return "#1a7f37";
}

}  // namespace

// Both sources are kept, because every refresh asks them again. Nothing is read here, so the
// caller has to call refresh() to fill the window.
ServiceStatusView::ServiceStatusView(QWidget* parent, StateReader read_state, statusreport::UnitQuery query)
    : QDialog(parent), read_state_(std::move(read_state)), query_(std::move(query)) {
  setObjectName("FServiceStatus");
  setWindowTitle("Service status");
  setAccessibleName("Service status");
  LB_status_summary = new QLabel(this);
  LB_status_summary->setObjectName("LB_status_summary");
  LB_status_summary->setWordWrap(true);
  LB_status_summary->setAccessibleName("Service status summary");
  QFont bold = LB_status_summary->font();
  bold.setBold(true);
  LB_status_summary->setFont(bold);
  M_service_status = new QPlainTextEdit(this);
  M_service_status->setObjectName("M_service_status");
  M_service_status->setReadOnly(true);
  M_service_status->setLineWrapMode(QPlainTextEdit::NoWrap);
  M_service_status->setFont(settingsui::fixedPitchFont());
  M_service_status->setAccessibleName("Service status report");
  Chart_device_health = new DeviceHealthChart(this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  Btn_status_preview = buttons->addButton("Preview", QDialogButtonBox::ActionRole);
  Btn_status_preview->setObjectName("Btn_status_preview");
  Btn_status_preview->setAccessibleName("Preview the next punch run");
  Btn_status_preview->setToolTip("What the next punch run would send to Skello; nothing is sent or written");
  connect(Btn_status_preview, &QPushButton::clicked, this, &ServiceStatusView::showPreview);
  Btn_status_refresh = buttons->addButton("Refresh", QDialogButtonBox::ActionRole);
  Btn_status_refresh->setObjectName("Btn_status_refresh");
  Btn_status_refresh->setToolTip("Read the service status again");
  buttons->button(QDialogButtonBox::Close)->setObjectName("Btn_status_close");
  connect(Btn_status_refresh, &QPushButton::clicked, this, &ServiceStatusView::refresh);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LB_status_summary);
  layout->addWidget(Chart_device_health);
  layout->addWidget(M_service_status, 1);
  layout->addWidget(buttons);
  resize(820, 560);
}

statusreport::ServiceState ServiceStatusView::panelState(const std::string& unit,
                                                         const StateReader& read_state) {
  statusreport::ServiceState service;
  service.unit = unit;
  try {
    // The reader may throw, so the fields are set only after it returns. On a throw the entry
    // keeps its initial values and gains the reason, and the rest of the report can still be
    // shown.
    const TServiceState state = read_state();
    service.installed = true;
    service.running = state == TServiceState::ssRunning;
    service.active_state = serviceStateTexts(state).word.toStdString();
  } catch (const std::exception& e) {
    service.problem = e.what();
  }
  return service;
}

// With one queued punch and no error lines the text after the state reads "1 punch queued", then
// "no errors today"; with none queued it reads "0 punches queued". If the queue could not be read,
// its count is left out, as it would say nothing.
QString ServiceStatusView::headline(const statusreport::Report& report) {
  QString text = "Service " + serviceWord(report.service) + "  ·  ";
  if (!report.queue.problem.empty())
    text += "punch queue unreadable";
  else
    text +=
        QString::number(report.queue.queued) + " punch" + (report.queue.queued == 1 ? "" : "es") + " queued";
  if (report.queue.oldest) text += " (oldest " + QString::fromStdString(*report.queue.oldest) + ")";
  text += "  ·  ";
  const qsizetype errors = static_cast<qsizetype>(report.log.lines.size());
  text += errors == 0 ? QString("no errors today")
                      : QString::number(errors) + " error line" + (errors == 1 ? "" : "s") + " today";
  return text;
}

void ServiceStatusView::refresh() {
  try {
    const statusreport::Report report = settingsui::runOffUiThread("Reading the service status", [&] {
      statusreport::Report collected = statusreport::collect(query_);
      // Only the unit name of the collected entry is kept. Its state is replaced, so that this
      // window and the service panel do not contradict each other. The reader runs inside the same
      // call because it may be slow as well.
      collected.service = panelState(collected.service.unit, read_state_);
      return collected;
    });
    showReport(report);
  } catch (const std::exception& e) {
    // The widgets are untouched on this path, so the last report that was read stays visible.
    settingsui::showError(this, "Service status not read", QString::fromStdString(e.what()));
  }
}

void ServiceStatusView::showReport(const statusreport::Report& report) {
  std::ostringstream text;
  admincli::writeStatusText(report, text);
  M_service_status->setPlainText(QString::fromStdString(text.str()));
  // The chart gets the report's own time rather than the clock, so its days match the data that
  // was collected.
  Chart_device_health->setHealth(report.health, report.now);
  LB_status_summary->setText(headline(report));
  LB_status_summary->setStyleSheet("color: " + headlineColour(report));
}

// The window is brought up only after a successful run, since refresh() has already shown the
// reason for a failure. A preview window that is already open stays open with its earlier text.
void ServiceStatusView::showPreview() {
  if (preview_view_ == nullptr) preview_view_ = new PunchPreviewView(this);
  if (!preview_view_->refresh()) return;
  preview_view_->show();
  preview_view_->raise();
}
