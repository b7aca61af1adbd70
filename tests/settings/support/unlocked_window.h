// UnlockedWindow: the real main window on a small site of fakes (two devices, a shop, users), unlocked
// by the BioStar 2 password and with the application settings page loaded, plus what the layout,
// keyboard and screen-reader tests share: the window's pages and its input controls.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "settings/app/main_window.h"
#include "support/prompt_script.h"
#include "support/site_fixture.h"

class QAccessibleInterface;

// Test messages show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace settingstest {

class UnlockedWindow {
 public:
  UnlockedWindow();

  // Builds and shows the window, logs in, runs the account check (the application settings page) and
  // opens the user-id tool once, then shows the configuration page again.
  TFMain& open();

  struct Page {
    QString name;
    std::function<void()> show;  // makes the page the one shown
  };
  // Every page of the window: the configuration page, the three application tabs, the test page and the
  // user-id tool.
  std::vector<Page> pages();

  testsupport::SiteFixture site;
  ScriptedPrompts prompts;
  std::unique_ptr<SettingsModules> modules;
  std::unique_ptr<TFMain> window;
};

// Lets pending layout, resize and paint events run.
void settle();
// The controls below `root` a person works with (buttons, fields, combos, spin boxes, lists, tab bars),
// shown or not; the parts Qt builds inside them (the popup of a combo, the text of a spin box, scroll
// bars, headers) are not counted.
QList<QWidget*> inputControls(QWidget* root);
// What a screen reader says a control is: its accessible name, else the name of the label that labels it.
QString spokenName(QAccessibleInterface* control);
// Where `widget` lies in the coordinates of its window.
QRect windowRect(const QWidget* widget);

}  // namespace settingstest
