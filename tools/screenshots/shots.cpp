/*
 * Saves widgets as PNG files in one output folder and counts the problems met on the way. The
 * folder has to be set before the first picture; a failed save is reported through fail(), which
 * lets the run go on and raises the count read at the end. Prompts are either answered by a
 * handler or, when shown as real boxes, caught by a timer.
 */
#include "shots.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "settings/widgets/prompts.h"

namespace shots {
namespace {

QString g_out;
int g_failures = 0;

// Several rounds, because handling one event can post others, such as a layout that asks for a
// repaint.
void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace

void setOutputFolder(const QString& folder) {
  g_out = folder;
}

void answerPromptsWithDefault() {
  settingsui::setPromptHandler([](const settingsui::Prompt& prompt) {
    std::printf("    (message \"%s\": %s)\n", qPrintable(prompt.title), qPrintable(prompt.text));
    return prompt.default_button;
  });
}

void shoot(QWidget* widget, const QString& name) {
  settle();
  const QString file = g_out + "/" + name + ".png";
  if (!widget->grab().save(file)) {
    fail("cannot write " + file);
    return;
  }
  std::printf("    %s\n", qPrintable(file));
}

void fail(const QString& what) {
  std::fprintf(stderr, "settings_screenshots: %s\n", qPrintable(what));
  ++g_failures;
}

int failures() {
  return g_failures;
}

void shootNextMessageBox(const QString& name, const std::function<void()>& action) {
  bool seen = false;
  QTimer poll;
  poll.setInterval(20);
  // A modal box keeps action() from returning but runs its own event loop, in which this timer
  // still fires.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    // Stopped before the picture, since shoot() processes events and could enter this handler
    // again.
    poll.stop();
    seen = true;
    shoot(box, name);
    QAbstractButton* answer = box->defaultButton();
    if (answer == nullptr && !box->buttons().isEmpty()) answer = box->buttons().front();
    if (answer != nullptr) answer->click();
  });
  poll.start();
  action();
  poll.stop();
  if (!seen) fail("no message box for " + name);
}

}  // namespace shots
