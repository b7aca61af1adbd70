// TFNewVersion: the new-version dialog — the release text in the administrator's language, "Yes" stops
// the service and opens the download page, "Cancel" keeps the current version.
#pragma once

#include <QDialog>
#include <functional>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// Stops the service before the upgrade and calls `done` when it has stopped; false means failure.
using TBeforeNewVersionStopService = std::function<bool(
    QProgressBar* _ai_actualitzar_servei, QPushButton* _btn_servei, const std::function<void()>& done)>;

class TFNewVersion : public QDialog {
  Q_OBJECT
 public:
  explicit TFNewVersion(QWidget* owner);

  // Shows the dialog modally; true when it closed with the OK result ("Yes" and the service stopped).
  // A release text whose placeholders cannot be filled throws.
  static bool Execute(QWidget* _Owner, const QString& _new_version, const QString& _info_upgrade,
                      TBeforeNewVersionStopService _bnvStopService, const QString& _language);
  // Closes the open dialog with the OK result.
  void ServeiAturat();

  QPlainTextEdit* M_NewVersion() const { return M_NewVersion_; }
  QPushButton* btnOk() const { return btnOk_; }
  QPushButton* btnCancel() const { return btnCancel_; }
  QProgressBar* AIndicator() const { return AIndicator_; }

  // The text of the memo for a release text and a language (decoded, filtered, placeholders filled).
  static QString releaseText(const QString& info_upgrade, const QString& language,
                             const QString& new_version);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void btnOkClick();

  QPlainTextEdit* M_NewVersion_ = nullptr;
  QPushButton* btnOk_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QProgressBar* AIndicator_ = nullptr;
  TBeforeNewVersionStopService bnvStopService_;
};

namespace newversion {
// Runs the dialog modally and returns its result code. Tests replace it to work the real widgets.
using Runner = std::function<int(TFNewVersion&)>;
void setRunner(Runner runner);  // empty: QDialog::exec
}  // namespace newversion
