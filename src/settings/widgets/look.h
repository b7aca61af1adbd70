// The look of the settings program: style, font, and the few icons it draws itself.
#pragma once

#include <QIcon>

namespace settingsui {

// The Fusion style; the font is the desktop's.
void applyLook();

enum class DrawnIcon { Help, EyeOpen, EyeClosed };
QIcon drawnIcon(DrawnIcon which);

}  // namespace settingsui
