// PunchPreviewView: the read-only window with what BS2_Quendra preview refresh-punch prints, the text of
// the next punch run before it is let loose (nothing is sent or written to make it).
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class PunchPreviewView : public QDialog {
  Q_OBJECT
 public:
  // Runs the preview and gives its text; throws with what failed and what to do.
  using Runner = std::function<std::string()>;

  explicit PunchPreviewView(QWidget* parent, Runner runner = {});

  // Runs the preview off the UI thread and shows its text; false (and a message) when it could not run.
  bool refresh();

  QPlainTextEdit* text() const { return M_preview; }
  QPushButton* againButton() const { return Btn_preview_again; }

  // The preview made by the BS2_Quendra program found as the service panel finds it.
  static std::string runServiceProgram();

 private:
  Runner runner_;
  QLabel* LB_preview_note;
  QPlainTextEdit* M_preview;
  QPushButton* Btn_preview_again;
};
