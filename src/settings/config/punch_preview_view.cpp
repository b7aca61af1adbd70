/*
 * Runs the preview command of the service program and shows what it prints in a read-only,
 * fixed-pitch text box. The work goes through a replaceable runner: refresh() calls it off the UI
 * thread and, once its text is back, puts it in the box. The runner reports trouble by throwing,
 * and refresh() turns the exception into a message and a false result, so callers can decide
 * whether to show the window. The constructor runs nothing, so the box stays empty until the first
 * refresh().
 */
#include "settings/config/punch_preview_view.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "platform/program_run.h"
#include "platform/service_control.h"
#include "settings/widgets/off_ui_call.h"
#include "settings/widgets/prompts.h"
#include "shared/foundation/app_identity.h"

// An empty runner falls back to runServiceProgram, so runner_ can be called without a check.
PunchPreviewView::PunchPreviewView(QWidget* parent, Runner runner)
    : QDialog(parent), runner_(runner ? std::move(runner) : Runner(&PunchPreviewView::runServiceProgram)) {
  setObjectName("FPunchPreview");
  setWindowTitle("Preview of the next punch run");
  setAccessibleName("Preview of the next punch run");
  LB_preview_note = new QLabel(
      "What the next punch run would send to Skello, repair, skip and mail. Nothing was sent or written to "
      "make it.",
      this);
  LB_preview_note->setObjectName("LB_preview_note");
  LB_preview_note->setWordWrap(true);
  M_preview = new QPlainTextEdit(this);
  M_preview->setObjectName("M_preview");
  M_preview->setReadOnly(true);
  M_preview->setLineWrapMode(QPlainTextEdit::NoWrap);
  M_preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  M_preview->setAccessibleName("Preview of the next punch run, text");
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  Btn_preview_again = buttons->addButton("Preview again", QDialogButtonBox::ActionRole);
  Btn_preview_again->setObjectName("Btn_preview_again");
  Btn_preview_again->setAccessibleName("Preview again");
  buttons->button(QDialogButtonBox::Close)->setObjectName("Btn_preview_close");
  buttons->button(QDialogButtonBox::Close)->setAccessibleName("Close the preview");
  connect(Btn_preview_again, &QPushButton::clicked, this, &PunchPreviewView::refresh);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LB_preview_note);
  layout->addWidget(M_preview, 1);
  layout->addWidget(buttons);
  resize(900, 520);
}

bool PunchPreviewView::refresh() {
  try {
    const std::string text =
        settingsui::runOffUiThread("Previewing the next punch run", [this] { return runner_(); });
    // Set only after the runner has returned: a failed run throws first and leaves the previous
    // preview in the box.
    M_preview->setPlainText(QString::fromStdString(text));
    return true;
  } catch (const std::exception& e) {
    settingsui::showError(
        this, "Preview not made",
        QString::fromStdString(e.what()) +
            "\n\nCheck that BioStar 2 can be reached from this machine, then preview again.");
    return false;
  }
}

std::string PunchPreviewView::runServiceProgram() {
  const std::string program =
      servicecontrol::locateServiceExecutable("BS2_" + appIdentity().app_code).string();
  programrun::Options options;
  // Null input, so the child finds end of file instead of waiting for input nobody can type.
  options.input = programrun::Stream::Null;
  const programrun::Result result = programrun::run({program, "preview", "refresh-punch"}, options);
  if (!result.started) throw std::runtime_error("Cannot run " + program + ": " + result.failure);
  // The error stream is preferred as the reason; if it is empty, the exit status is named, such as
  // "it ended with status 3". Trailing line breaks are cut because refresh() appends its own
  // paragraph.
  if (result.status != 0) {
    std::string why =
        result.error.empty() ? "it ended with status " + std::to_string(result.status) : result.error;
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    throw std::runtime_error(why);
  }
  return result.output;
}
