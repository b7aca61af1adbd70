// Small builders shared by the pages: the page heading, buddy labels, and the names a screen reader speaks
// for controls that have no label of their own on the screen.
#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace pagewidgets {

// The page's title in bold, a little larger than the text.
QLabel* heading(const QString& text, const char* object_name, QWidget* parent);
// A label naming `buddy` (its accessible name, and Alt + the marked letter moves there).
QLabel* buddyLabel(const QString& text, QWidget* buddy, QWidget* parent);
// A label that is not shown, beside `buddy`, for a control whose caption is its column's header (a combo
// is named by its current item on Linux, so a screen reader hears the label's text through the relation).
QLabel* unseenBuddy(const QString& text, QWidget* buddy);
// Names the small buttons inside a line edit (its clear button, the buttons of its actions).
void nameLineEditButtons(QLineEdit* edit, const QString& name);

}  // namespace pagewidgets
