// ScriptedPrompts: answers the settings program's message boxes in a test and records what they showed.
#pragma once

#include <QList>
#include <QString>
#include <deque>

#include "settings/widgets/prompts.h"

namespace settingstest {

// While it lives, every prompt is recorded and answered with the next scripted answer (none left: the
// prompt's default button).
class ScriptedPrompts {
 public:
  ScriptedPrompts();
  ~ScriptedPrompts();
  ScriptedPrompts(const ScriptedPrompts&) = delete;
  ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

  void answer(settingsui::PromptButton button) { answers_.push_back(button); }
  const QList<settingsui::Prompt>& shown() const { return shown_; }
  QString lastText() const { return shown_.isEmpty() ? QString() : shown_.back().text; }
  void clear() { shown_.clear(); }

 private:
  std::deque<settingsui::PromptButton> answers_;
  QList<settingsui::Prompt> shown_;
};

}  // namespace settingstest
