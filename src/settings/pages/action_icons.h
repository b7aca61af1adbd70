// The pictures of the T&A key actions ("nok", "work", "pause") and of the undo button ("refresh").
#pragma once

#include <QIcon>
#include <QString>

namespace settingsui {

// The picture named `name` from the program's action resources; a plain coloured disc when the Qt SVG
// image plugin is not installed.
QIcon actionIcon(const QString& name);

}  // namespace settingsui
