// Message boxes and questions of the settings program, shown through one function so that tests can
// read what would be shown and answer it.
#pragma once

#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace settingsui {

enum class PromptKind { Information, Warning, Error, Question };
enum class PromptButton { Ok, Close, Yes, No, Cancel };

struct Prompt {
  PromptKind kind = PromptKind::Information;
  QString title;  // distinctive per message, so a screen reader tells them apart
  QString text;
  QList<PromptButton> buttons{PromptButton::Ok};
  PromptButton default_button = PromptButton::Ok;
};

// Shows the prompt as a modal message box and returns the button pressed (Escape or closing the box
// gives Cancel, No or Close, whichever the box has, otherwise its default button).
PromptButton showPrompt(QWidget* parent, const Prompt& prompt);

// Shortcuts for the usual boxes.
void showInformation(QWidget* parent, const QString& title, const QString& text);
void showWarning(QWidget* parent, const QString& title, const QString& text);
void showError(QWidget* parent, const QString& title, const QString& text);
bool askYesNo(QWidget* parent, const QString& title, const QString& text);  // true for Yes

// Replaces the message boxes (tests): every prompt goes to the handler, which returns the answer.
// An empty handler puts the real message boxes back.
using PromptHandler = std::function<PromptButton(const Prompt&)>;
void setPromptHandler(PromptHandler handler);

}  // namespace settingsui
