/*
 * Prepares the release text of a new version, asks whether to upgrade and has the service stopped
 * before agreeing. Execute() is the way in: it builds the text, runs the modal dialog and returns
 * true only if it was accepted. On "Yes", btnOkClick() calls the stop callback, opens the download
 * link if the text holds one, and accepts once the callback has reported the stop. A runner set
 * through newversion::setRunner() takes the place of the dialog's event loop.
 */
#include "settings/dialogs/new_version_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <stdexcept>

#include "settings/widgets/net_encoding.h"
#include "settings/widgets/prompts.h"
#include "shared/foundation/app_identity.h"

namespace newversion {
namespace {
// The static inside the function is built on first use, so setRunner() works however early it is
// called. While it is empty, Execute() uses exec().
Runner& runner() {
  static Runner r;
  return r;
}
}  // namespace
void setRunner(Runner r) {
  runner() = std::move(r);
}
}  // namespace newversion

namespace {

const QString kDefaultText = "Version %s is available for \"%s\".\r\nDo you want to upgrade your license?";

// Keeps the lines of every language and those of `language` (without their "[XXX]" tag).
QString filteredByLanguage(const QString& text, const QString& language) {
  const QStringList lines = text.split(QRegularExpression("\r\n|\n"));
  QStringList kept;
  for (const QString& line : lines) {
    const bool tagged = line.size() >= 5 && line[0] == '[' && line[4] == ']';
    if (!tagged) {
      kept << line;
    } else if (line.mid(1, 3) == language) {
      kept << line.mid(5);
    }
  }
  return kept.join("\r\n");
}

// Fills the two "%s" placeholders; a third placeholder cannot be filled.
QString filled(QString text, const QString& first, const QString& second) {
  if (text.count("%s") > 2)
    throw std::runtime_error("The release text holds more placeholders than it can fill");
  // Each value replaces the first "%s" still present: the version, then the application
  // description. A text with one placeholder gets the version only, and a text with none stays as
  // it is.
  for (const QString& value : {first, second}) {
    const int at = static_cast<int>(text.indexOf("%s"));
    if (at < 0) break;
    text.replace(at, 2, value);
  }
  return text;
}

}  // namespace

TFNewVersion::TFNewVersion(QWidget* owner) : QDialog(owner) {
  setObjectName("FNewVersion");
  setWindowTitle("New Version");
  // CustomizeWindowHint drops the default title bar buttons, so the answer comes from "Yes",
  // "Cancel" or Escape.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
  setModal(true);
  resize(520, 520);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 5, 5, 5);
  M_NewVersion_ = new QPlainTextEdit(this);
  M_NewVersion_->setObjectName("M_NewVersion");
  M_NewVersion_->setReadOnly(true);
  M_NewVersion_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  M_NewVersion_->setAccessibleName("Release notes");
  layout->addWidget(M_NewVersion_, 1);
  auto* buttons = new QHBoxLayout();
  AIndicator_ = new QProgressBar(this);
  AIndicator_->setObjectName("AIndicator_ActualitzarServei");
  AIndicator_->setRange(0, 0);
  AIndicator_->setTextVisible(false);
  AIndicator_->setFixedWidth(80);
  AIndicator_->setAccessibleName("Stopping the service");
  AIndicator_->hide();
  buttons->addWidget(AIndicator_);
  buttons->addStretch(1);
  btnOk_ = new QPushButton("Yes", this);
  btnOk_->setObjectName("btnOk");
  btnOk_->setDefault(true);
  btnCancel_ = new QPushButton("Cancel", this);
  btnCancel_->setObjectName("btnCancel");
  buttons->addWidget(btnOk_);
  buttons->addWidget(btnCancel_);
  layout->addLayout(buttons);
  connect(btnOk_, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// The order matters. Decoding comes first because tags, line breaks and placeholders may be
// encoded. Filtering comes before filling because each language can bring its own placeholders:
// three languages with two each make six, which filled() would refuse, while the one language kept
// has two.
QString TFNewVersion::releaseText(const QString& info_upgrade, const QString& language,
                                  const QString& new_version) {
  const QString lang = language.isEmpty() ? QString("ENG") : language;
  QString text = info_upgrade.isEmpty() ? kDefaultText : info_upgrade;
  try {
    text = TAPINetEncoding::URLDecode(text);
  } catch (const std::exception&) {
    // not URL-encoded: kept as it is
  }
  return filled(filteredByLanguage(text, lang), new_version,
                QString::fromStdString(appIdentity().app_description));
}

bool TFNewVersion::Execute(QWidget* _Owner, const QString& _new_version, const QString& _info_upgrade,
                           TBeforeNewVersionStopService _bnvStopService, const QString& _language) {
  // Built before the dialog, so a text that filled() refuses throws to the caller and no window
  // appears.
  const QString text = releaseText(_info_upgrade, _language, _new_version);
  TFNewVersion dialog(_Owner);
  const AppIdentity& id = appIdentity();
  dialog.setWindowTitle(
      QString::fromStdString(id.app_description + " (" + id.app_version + ") -> New Version: ") +
      _new_version);
  dialog.bnvStopService_ = std::move(_bnvStopService);
  dialog.M_NewVersion_->setPlainText(text);
  QApplication::processEvents();
  const int result = newversion::runner() ? newversion::runner()(dialog) : dialog.exec();
  return result == QDialog::Accepted;
}

void TFNewVersion::ServeiAturat() {
  accept();
}

void TFNewVersion::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  M_NewVersion_->setFocus();
  // Moving the cursor scrolls long notes to their end.
  M_NewVersion_->moveCursor(QTextCursor::End);
}

void TFNewVersion::btnOkClick() {
  const QString text = M_NewVersion_->toPlainText();
  const int link_at = static_cast<int>(text.indexOf("[https://"));
  bool stopped = false;
  // Without a callback, or when it returns false, the dialog stays open for another try. The flag
  // is a local captured by reference, so the callback must call the function before it returns,
  // not later.
  const bool ok = bnvStopService_ && bnvStopService_(AIndicator_, btnOk_, [&stopped] { stopped = true; });
  if (!ok) {
    settingsui::showError(this, "Upgrade: service not stopped", "MORVANE: ERROR Stopping Service");
    return;
  }
  if (link_at >= 0) {
    const int end = static_cast<int>(text.indexOf(']', link_at));
    // Cuts out what lies between the brackets: with "[" at 10 and "]" at 40 it takes 29 characters
    // from 11. Without a closing bracket the length is -1, which means the rest of the text.
    const QString link = text.mid(link_at + 1, end < 0 ? -1 : end - link_at - 1);
    settingsui::openUrl(link);
  }
  // Accepting comes last, after the link has been handed over, and needs the callback's report as
  // well as its true result.
  if (stopped) ServeiAturat();
}
