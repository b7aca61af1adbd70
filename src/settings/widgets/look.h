// The look of the settings program: style, font, and the few icons it draws itself.
#pragma once

#include <QFont>
#include <QIcon>

namespace settingsui {

// Fusion style and a condensed font, so that the fixed-size panels hold their captions on every desktop.
void applyLook();

// A fixed-pitch font for output memos: the desktop's fixed font when it is fixed-pitch, otherwise the
// fontconfig "monospace" family (DejaVu Sans Mono first), which every Debian desktop has.
QFont fixedPitchFont();

enum class DrawnIcon { Help, EyeOpen, EyeClosed };
QIcon drawnIcon(DrawnIcon which);

}  // namespace settingsui
