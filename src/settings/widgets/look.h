// The look of the settings program: style, font, and the few icons it draws itself.
#pragma once

#include <QIcon>

namespace settingsui {

// Fusion style and a condensed font, so that the fixed-size panels hold their captions on every desktop.
void applyLook();

enum class DrawnIcon { Help, EyeOpen, EyeClosed };
QIcon drawnIcon(DrawnIcon which);

}  // namespace settingsui
