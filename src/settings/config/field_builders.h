// The field builders of the settings frame: text, password, time and linked-combobox fields, each bound to
// one value of the configuration folder and writing it the moment it changes.
#pragma once

#include <QComboBox>
#include <QPointer>
#include <QString>
#include <QTime>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QToolButton;
class QWidget;

// A combobox whose items carry a display text and a stored code, optionally linked to another combobox:
// when the display text chosen here differs from free_text, the linked one is forced to
// forced_text and locked.
class TComboBoxInternalLink : public QComboBox {
  Q_OBJECT
 public:
  explicit TComboBoxInternalLink(QWidget* parent = nullptr) : QComboBox(parent) {}

  QPointer<TComboBoxInternalLink> link;
  QString free_text;
  QString forced_text;
  QLabel* caption_label = nullptr;

  QString code() const { return currentData().toString(); }
};

namespace fieldbuilders {

// The configuration folder the fields write to (appIdentity().config_folder).
std::string configFolder();

// Writes one value; a failure is shown to the administrator ("ERROR writing ..."). True when written.
bool writeString(const QString& name, const std::string& value, QWidget* parent);
bool writeInteger(const QString& name, int value, QWidget* parent);

// A caption label (17 high, at x, y; only when caption is not empty) and 1 pixel below it a text field
// (22 high) bound to the value `name`. A password field is masked, stores its text scrambled and has a
// reveal button at its right end. font_size other than 0 sets the size and grows both heights.
QLineEdit* NewEditField(QWidget* parent, const QString& name, const QString& caption, const QString& def,
                        int x, int y, int width, bool password, int font_size = 0);
// The small button inside a password field that toggles its masking.
QToolButton* NewRevealButton(QLineEdit* field, const QString& object_name, const QString& accessible_name);
// A caption label (17 high) and an hours-and-minutes field (22 high) at y + 18, bound to `name` (minutes
// after midnight; below `minimum` is raised to it at a change).
QTimeEdit* NewTimeField(QWidget* parent, const QString& name, const QString& caption, int x, int y, int width,
                        QTime def, QTime minimum);
QPushButton* NewButton(QWidget* parent, const QString& caption, const QString& tag_string, int tag,
                       const std::function<void(QPushButton*)>& click, int x, int y, int height, int width);
// A caption label (17 high, word-wrapped) and 18 below it a linked combobox (22 high) named `name`.
TComboBoxInternalLink* NewLinkedCombobox(QWidget* parent, const QString& name, const QString& caption, int x,
                                         int y, int width, int caption_font_size, bool word_wrap);
// Fills the combobox named `name` below `scope` with `items` ("text#code;text#code;..."), links it to the
// combobox `linked_name` when given and selects the stored code (else `def`). A stored code that is not
// among the items is shown as an extra item (unlistedItemText) and kept. Writes the selection only when
// nothing is stored yet; from then on every choice of the administrator is written.
void FillLinkedCombobox(QWidget* scope, const QString& name, const QString& items, const QString& def,
                        const QString& linked_name, const QString& free_text, const QString& forced_text);

// The display text of a stored code that is not one of a linked combobox's choices.
QString unlistedItemText(const QString& code);

}  // namespace fieldbuilders
