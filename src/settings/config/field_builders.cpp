#include "settings/config/field_builders.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QToolButton>
#include <optional>

#include "settings/widgets/look.h"
#include "settings/widgets/prompts.h"
#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"
#include "shared/foundation/crypt.h"

namespace fieldbuilders {
namespace {

constexpr int kCaptionHeight = 17;
constexpr int kFieldHeight = 22;

void failedWrite(QWidget* parent, const QString& name, const std::exception& e) {
  settingsui::showError(parent, "Setting not saved",
                        "ERROR writing \"" + name + "\": " + QString::fromStdString(e.what()));
}

QLabel* newCaption(QWidget* parent, const QString& caption, int x, int y, int width, int height) {
  auto* label = new QLabel(caption, parent);
  label->setGeometry(x, y, width, height);
  return label;
}

void setFontSize(QWidget* widget, int size) {
  QFont font = widget->font();
  font.setPointSize(size);
  widget->setFont(font);
}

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
  auto* button = new QToolButton(field);
  button->setObjectName(object_name);
  button->setAccessibleName(accessible_name);
  button->setToolTip("Show or hide the text");
  button->setCheckable(true);
  button->setCursor(Qt::ArrowCursor);
  button->setFocusPolicy(Qt::TabFocus);
  button->setIcon(settingsui::drawnIcon(settingsui::DrawnIcon::EyeClosed));
  button->setAutoRaise(true);
  const int side = field->height() - 4;
  button->setGeometry(field->width() - side - 2, 2, side, side);
  field->setTextMargins(0, 0, side + 2, 0);
  QObject::connect(button, &QToolButton::toggled, field, [field, button](bool shown) {
    field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    button->setIcon(
        settingsui::drawnIcon(shown ? settingsui::DrawnIcon::EyeOpen : settingsui::DrawnIcon::EyeClosed));
  });
  return button;
}

QLineEdit* NewEditField(QWidget* parent, const QString& name, const QString& caption, const QString& def,
                        int x, int y, int width, bool password, int font_size) {
  const int grow = font_size != 0 ? static_cast<int>((font_size - 12) * 1.5) : 0;
  QLabel* label = nullptr;
  if (!caption.isEmpty()) {
    label = newCaption(parent, caption, x, y, width, kCaptionHeight + grow);
    if (font_size != 0) setFontSize(label, font_size);
  }
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  field->setProperty("TagString", name);
  field->setProperty("Tag", password ? 1 : 0);
  field->setGeometry(x, y + kCaptionHeight + grow + 1, width, kFieldHeight + grow);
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

QTimeEdit* NewTimeField(QWidget* parent, const QString& name, const QString& caption, int x, int y, int width,
                        QTime def, QTime minimum) {
  QLabel* label = newCaption(parent, caption, x, y, width, kCaptionHeight);
  auto* field = new QTimeEdit(parent);
  field->setObjectName(name);
  field->setDisplayFormat("HH:mm");
  field->setProperty("TagString", name);
  field->setProperty("Tag", minimum.hour() * 60 + minimum.minute());
  field->setGeometry(x, y + 18, width, kFieldHeight);
  label->setBuddy(field);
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
                       const std::function<void(QPushButton*)>& click, int x, int y, int height, int width) {
  auto* button = new QPushButton(caption, parent);
  button->setProperty("TagString", tag_string);
  button->setProperty("Tag", tag);
  button->setGeometry(x, y, width, height);
  if (click) QObject::connect(button, &QPushButton::clicked, button, [button, click] { click(button); });
  return button;
}

TComboBoxInternalLink* NewLinkedCombobox(QWidget* parent, const QString& name, const QString& caption, int x,
                                         int y, int width, int caption_font_size, bool word_wrap) {
  QLabel* label = newCaption(parent, caption, x, y, width, kCaptionHeight);
  setFontSize(label, caption_font_size > 0 ? caption_font_size - 2 : 9);
  label->setWordWrap(word_wrap);
  auto* combo = new TComboBoxInternalLink(parent);
  combo->setObjectName(name);
  combo->setProperty("TagString", name);
  combo->setGeometry(x, y + 18, width, kFieldHeight);
  combo->caption_label = label;
  label->setBuddy(combo);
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
