#include "settings/config/field_builders.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "settings/widgets/fitting.h"
#include "settings/widgets/look.h"
#include "settings/widgets/prompts.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/crypt.h"

namespace fieldbuilders {
namespace {

void failedWrite(QWidget* parent, const QString& name, const std::exception& e) {
  settingsui::showError(parent, "Setting not saved",
                        "ERROR writing \"" + name + "\": " + QString::fromStdString(e.what()));
}

// The caption-over-field cell every builder makes: a caption (when given) and 1 pixel below it the field.
QWidget* newCell(QWidget* parent, const QString& caption, QLabel** label) {
  auto* cell = new QWidget(parent);
  auto* column = new QVBoxLayout(cell);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(1);
  *label = nullptr;
  if (!caption.isEmpty()) {
    *label = new QLabel(caption, cell);
    column->addWidget(*label);
  }
  return cell;
}

void addField(QWidget* cell, QWidget* field, int width) {
  field->setMinimumWidth(width);
  static_cast<QVBoxLayout*>(cell->layout())->addWidget(field);
}

// The builders' font sizes are relative to the base size 12 of the original forms, so that the desktop's
// font stays the measure.
void setFontSize(QWidget* widget, int size) {
  QFont font = widget->font();
  font.setPointSizeF(font.pointSizeF() * size / 12.0);
  widget->setFont(font);
}

// The reveal button sits at the right end of its field, whatever size the layout gives the field.
class RevealButton : public QToolButton {
 public:
  explicit RevealButton(QLineEdit* field) : QToolButton(field), field_(field) {
    field->installEventFilter(this);
  }

  void place() {
    const int side = std::max(12, field_->height() - 4);
    setGeometry(field_->width() - side - 2, (field_->height() - side) / 2, side, side);
    field_->setTextMargins(0, 0, side + 2, 0);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == field_ && event->type() == QEvent::Resize) place();
    return QToolButton::eventFilter(watched, event);
  }

 private:
  QLineEdit* field_;
};

}  // namespace

std::string configFolder() {
  return appIdentity().config_folder;
}

bool writeString(const QString& name, const std::string& value, QWidget* parent) {
  try {
    TAPIRegistry::SetString(configFolder(), name.toStdString(), value);
    return true;
  } catch (const std::exception& e) {
    failedWrite(parent, name, e);
    return false;
  }
}

bool writeInteger(const QString& name, int value, QWidget* parent) {
  try {
    TAPIRegistry::SetInteger(configFolder(), name.toStdString(), value);
    return true;
  } catch (const std::exception& e) {
    failedWrite(parent, name, e);
    return false;
  }
}

QToolButton* NewRevealButton(QLineEdit* field, const QString& object_name, const QString& accessible_name) {
  auto* button = new RevealButton(field);
  button->setObjectName(object_name);
  button->setAccessibleName(accessible_name);
  button->setToolTip("Show or hide the text");
  button->setCheckable(true);
  button->setCursor(Qt::ArrowCursor);
  button->setFocusPolicy(Qt::TabFocus);
  button->setIcon(settingsui::drawnIcon(settingsui::DrawnIcon::EyeClosed));
  button->setAutoRaise(true);
  button->place();
  QObject::connect(button, &QToolButton::toggled, field, [field, button](bool shown) {
    field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    button->setIcon(
        settingsui::drawnIcon(shown ? settingsui::DrawnIcon::EyeOpen : settingsui::DrawnIcon::EyeClosed));
  });
  return button;
}

QWidget* cellOf(QWidget* field) {
  return field->parentWidget();
}

QLineEdit* NewEditField(QWidget* parent, const QString& name, const QString& caption, const QString& def,
                        int width, bool password, int font_size) {
  QLabel* label = nullptr;
  QWidget* cell = newCell(parent, caption, &label);
  if (label != nullptr && font_size != 0) setFontSize(label, font_size);
  auto* field = new QLineEdit(cell);
  field->setObjectName(name);
  field->setProperty("TagString", name);
  field->setProperty("Tag", password ? 1 : 0);
  addField(cell, field, width);
  if (font_size != 0) setFontSize(field, font_size);
  if (label != nullptr) label->setBuddy(field);
  if (password) {
    field->setEchoMode(QLineEdit::Password);
    NewRevealButton(field, "Btn_" + name, "Show " + caption + " (" + name + ")");
  }
  std::string stored;
  try {
    stored = TAPIRegistry::GetString(configFolder(), name.toStdString());
    if (password && !stored.empty()) stored = TCrypt::Unscramble(stored);
  } catch (const std::exception&) {
    stored.clear();  // a value of another type shows as empty and is replaced at the first change
  }
  field->setText(QString::fromStdString(stored));
  // EditValueChanged: every change (each key stroke) writes the whole text.
  QObject::connect(field, &QLineEdit::textChanged, field, [field, name, password](const QString& text) {
    const std::string value = password ? TCrypt::Scramble(text.toStdString()) : text.toStdString();
    writeString(name, value, field);
  });
  if (field->text().isEmpty()) field->setText(def);
  return field;
}

QTimeEdit* NewTimeField(QWidget* parent, const QString& name, const QString& caption, int width, QTime def,
                        QTime minimum) {
  QLabel* label = nullptr;
  QWidget* cell = newCell(parent, caption, &label);
  auto* field = new QTimeEdit(cell);
  field->setObjectName(name);
  field->setDisplayFormat("HH:mm");
  field->setProperty("TagString", name);
  field->setProperty("Tag", minimum.hour() * 60 + minimum.minute());
  addField(cell, field, width);
  if (label != nullptr) label->setBuddy(field);
  bool use_default = false;
  try {
    const int m = TAPIRegistry::GetInteger(configFolder(), name.toStdString());
    if (m < 0 || m >= 1440) {
      use_default = true;
    } else {
      field->setTime(QTime(m / 60, m % 60));
    }
  } catch (const std::exception&) {
    use_default = true;  // missing, or not an integer
  }
  // TimeValueChanged: a time below the minimum is raised to it; the minutes after midnight are written.
  QObject::connect(field, &QTimeEdit::timeChanged, field, [field, name, minimum](const QTime& time) {
    if (time < minimum) {
      field->setTime(minimum);
      return;
    }
    writeInteger(name, time.hour() * 60 + time.minute(), field);
  });
  if (use_default) {
    if (field->time() == def) {
      writeInteger(name, def.hour() * 60 + def.minute(), field);
    } else {
      field->setTime(def);
    }
  }
  return field;
}

QPushButton* NewButton(QWidget* parent, const QString& caption, const QString& tag_string, int tag,
                       const std::function<void(QPushButton*)>& click, int height, int width) {
  auto* button = new QPushButton(caption, parent);
  button->setProperty("TagString", tag_string);
  button->setProperty("Tag", tag);
  settingsui::setMinimumWidthAtLeast(button, width);
  button->setMinimumHeight(height);
  if (click) QObject::connect(button, &QPushButton::clicked, button, [button, click] { click(button); });
  return button;
}

TComboBoxInternalLink* NewLinkedCombobox(QWidget* parent, const QString& name, const QString& caption,
                                         int width, int caption_font_size, bool word_wrap) {
  QLabel* label = nullptr;
  QWidget* cell = newCell(parent, caption, &label);
  auto* combo = new TComboBoxInternalLink(cell);
  combo->setObjectName(name);
  combo->setProperty("TagString", name);
  addField(cell, combo, width);
  static_cast<QVBoxLayout*>(cell->layout())->setSpacing(0);
  if (label != nullptr) {
    setFontSize(label, caption_font_size > 0 ? caption_font_size - 2 : 9);
    label->setWordWrap(word_wrap);
    label->setBuddy(combo);
    static_cast<QVBoxLayout*>(cell->layout())->setAlignment(label, Qt::AlignBottom);
  }
  combo->caption_label = label;
  return combo;
}

namespace {

// The rule of a linked combobox: when the display text chosen here differs from free_text, the linked
// one shows forced_text (writing its value when `write`) and is locked; otherwise it is free.
void applyLink(TComboBoxInternalLink* combo, bool write);

// LinkedComboChanged: writes the chosen code, then applies the link rule to the linked combobox.
void linkedComboChanged(TComboBoxInternalLink* combo) {
  if (combo->currentIndex() < 0) return;
  writeString(combo->objectName(), combo->code().toStdString(), combo);
  applyLink(combo, true);
}

void applyLink(TComboBoxInternalLink* combo, bool write) {
  TComboBoxInternalLink* linked = combo->link.data();
  if (linked == nullptr) return;
  // While the tab is built the forced choice replaces only an empty one ("<none>"): a field the
  // administrator chose stays as stored, locked.
  if (!write && linked->code().isEmpty()) write = true;
  if (combo->currentText() != combo->free_text) {
    const int forced = linked->findText(combo->forced_text);
    if (write && forced >= 0 && forced != linked->currentIndex()) {
      linked->setCurrentIndex(forced);  // its own handler writes its value
    } else if (write && forced >= 0) {
      linkedComboChanged(linked);
    }
    linked->setEnabled(false);
  } else {
    linked->setEnabled(true);
  }
}

// The stored text of `name`; none when the value is absent or not a text.
std::optional<QString> storedText(const QString& name) {
  try {
    auto registry = TAPIRegistry::Create(configFolder(), true);
    if (!registry->ValueExists(name.toStdString())) return std::nullopt;
    return QString::fromStdString(registry->ReadString(name.toStdString()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

QString unlistedItemText(const QString& code) {
  return code + " *";
}

void FillLinkedCombobox(QWidget* scope, const QString& name, const QString& items, const QString& def,
                        const QString& linked_name, const QString& free_text, const QString& forced_text) {
  auto* combo = scope->findChild<TComboBoxInternalLink*>(name);
  if (combo == nullptr) return;
  if (!linked_name.isEmpty()) {
    auto* linked = scope->findChild<TComboBoxInternalLink*>(linked_name);
    if (linked == nullptr) return;
    combo->link = linked;
    combo->free_text = free_text;
    combo->forced_text = forced_text;
  }
  const std::optional<QString> stored = storedText(name);
  const QString code_wanted = stored.value_or(QString());
  const QSignalBlocker quiet(combo);
  combo->clear();
  int selected = -1;
  for (const QString& item : items.split(';', Qt::SkipEmptyParts)) {
    const int hash = static_cast<int>(item.indexOf('#'));
    const QString text = hash < 0 ? item : item.left(hash);
    const QString code = hash < 0 ? QString() : item.mid(hash + 1);
    combo->addItem(text, code);
    if (code == code_wanted) selected = combo->count() - 1;  // the last match wins
  }
  // A stored code that is not one of the choices (set with "config set", or by an older version) is
  // shown as an extra, marked item and kept: it is replaced only when the administrator picks another.
  if (selected < 0 && stored && !stored->isEmpty()) {
    combo->addItem(unlistedItemText(*stored), *stored);
    combo->setItemData(combo->count() - 1, "Stored value that is not one of the choices", Qt::ToolTipRole);
    selected = combo->count() - 1;
  }
  if (selected < 0 && !def.isEmpty()) selected = combo->findText(def);
  combo->setCurrentIndex(selected);
  QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo] { linkedComboChanged(combo); });
  // Building the tab writes only what is not stored yet (the default shown); a stored value stays as it is.
  if (!stored) {
    linkedComboChanged(combo);
  } else {
    applyLink(combo, false);
  }
}

}  // namespace fieldbuilders
