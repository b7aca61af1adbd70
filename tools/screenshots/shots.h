// Writing the settings program's pictures: one PNG per widget into the output folder, and the pictures of
// message boxes shown modally by the real code.
#pragma once

#include <QSize>
#include <QString>
#include <functional>

class QWidget;

namespace shots {

void setOutputFolder(const QString& folder);
// Every picture of a window shows it at most this size (none: the sizes the program gives them).
void setLargestSize(QSize size);
// Every message box is answered with its default button (and its text printed) instead of shown.
void answerPromptsWithDefault();
// Lets pending layout and paint events run, then writes NAME.png of the widget.
void shoot(QWidget* widget, const QString& name);
// A problem found while taking the pictures (the program then ends with status 1).
void fail(const QString& what);
int failures();
// While `action` runs, the first message box it shows modally is pictured as NAME.png and closed with
// its default button. Fails when no box appeared.
void shootNextMessageBox(const QString& name, const std::function<void()>& action);

}  // namespace shots
