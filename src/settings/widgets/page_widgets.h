// Small builders shared by the test page and the user-id change page: the page heading and buddy labels.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace pagewidgets {

// The page's title in bold, a little larger than the text.
QLabel* heading(const QString& text, const char* object_name, QWidget* parent);
// A label naming `buddy` (its accessible name, and Alt + the marked letter moves there).
QLabel* buddyLabel(const QString& text, QWidget* buddy, QWidget* parent);

}  // namespace pagewidgets
