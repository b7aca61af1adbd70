/*
 * Every box goes through showPrompt, which takes its answer from the first source that applies: a
 * pending quit request, the installed handler, or a modal QMessageBox. The shortcuts only fill in
 * a Prompt and pass it on. The handler sits in one static slot shared by all callers.
 */
#include "settings/widgets/prompts.h"

#include <QMessageBox>
#include <QPushButton>

#include "settings/widgets/off_ui_call.h"

namespace settingsui {
namespace {

PromptHandler& handlerSlot() {
  static PromptHandler handler;
  return handler;
}

QMessageBox::StandardButton standardOf(PromptButton button) {
  switch (button) {
    case PromptButton::Ok:
      return QMessageBox::Ok;
    case PromptButton::Close:
      return QMessageBox::Close;
    case PromptButton::Yes:
      return QMessageBox::Yes;
    case PromptButton::No:
      return QMessageBox::No;
    case PromptButton::Cancel:
      return QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon iconOf(PromptKind kind) {
  switch (kind) {
    case PromptKind::Information:
      return QMessageBox::Information;
    case PromptKind::Warning:
      return QMessageBox::Warning;
    case PromptKind::Error:
      return QMessageBox::Critical;
    case PromptKind::Question:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

PromptButton escapeAnswer(const Prompt& prompt) {
  // The order decides: Yes, No and Cancel give Cancel, Yes and No give No, and a box with Ok alone
  // gives its default button.
  for (PromptButton b : {PromptButton::Cancel, PromptButton::No, PromptButton::Close})
    if (prompt.buttons.contains(b)) return b;
  return prompt.default_button;
}

}  // namespace

PromptButton showPrompt(QWidget* parent, const Prompt& prompt) {
  // Tested before the handler, so a handler is not asked either once a quit is requested; askYesNo
  // then returns false.
  if (quitRequested()) return escapeAnswer(prompt);  // the program is closing: nothing more to say
  if (handlerSlot()) return handlerSlot()(prompt);
  QMessageBox box(iconOf(prompt.kind), prompt.title, prompt.text, QMessageBox::NoButton, parent);
  box.setAccessibleName(prompt.title);
  for (PromptButton b : prompt.buttons) box.addButton(standardOf(b));
  box.setDefaultButton(standardOf(prompt.default_button));
  // box.button() finds only buttons already added, so this has to follow the loop above.
  box.setEscapeButton(box.button(standardOf(escapeAnswer(prompt))));
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // Maps the clicked button back to the prompt's own value by comparing pointers; with no match
  // the escape answer is returned.
  for (PromptButton b : prompt.buttons)
    if (clicked != nullptr && clicked == box.button(standardOf(b))) return b;
  return escapeAnswer(prompt);
}

void showInformation(QWidget* parent, const QString& title, const QString& text) {
  showPrompt(parent, {PromptKind::Information, title, text, {PromptButton::Ok}, PromptButton::Ok});
}

void showWarning(QWidget* parent, const QString& title, const QString& text) {
  showPrompt(parent, {PromptKind::Warning, title, text, {PromptButton::Ok}, PromptButton::Ok});
}

void showError(QWidget* parent, const QString& title, const QString& text) {
  showPrompt(parent, {PromptKind::Error, title, text, {PromptButton::Ok}, PromptButton::Ok});
}

bool askYesNo(QWidget* parent, const QString& title, const QString& text) {
  // No is the default button and the escape answer, so neither Enter on the untouched box nor
  // Escape confirms.
  const Prompt prompt{
      PromptKind::Question, title, text, {PromptButton::Yes, PromptButton::No}, PromptButton::No};
  return showPrompt(parent, prompt) == PromptButton::Yes;
}

void setPromptHandler(PromptHandler handler) {
  handlerSlot() = std::move(handler);
}

}  // namespace settingsui
