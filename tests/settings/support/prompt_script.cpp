/*
 * Answers prompts from a first-in, first-out queue through a global handler that captures this
 * object, so the destructor must remove it.
 */
#include "support/prompt_script.h"

namespace settingstest {

ScriptedPrompts::ScriptedPrompts() {
  settingsui::setPromptHandler([this](const settingsui::Prompt& prompt) {
    shown_.push_back(prompt);
    if (answers_.empty()) return prompt.default_button;
    const settingsui::PromptButton next = answers_.front();
    answers_.pop_front();
    return next;
  });
}

ScriptedPrompts::~ScriptedPrompts() {
  settingsui::setPromptHandler({});
}

}  // namespace settingstest
