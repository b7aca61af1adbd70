/*
 * Style and font go through QApplication's static setters; the font and icon builders keep no
 * state and return a fresh value at each call.
 */
#include "settings/widgets/look.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace settingsui {

void applyLook() {
  QApplication::setStyle("Fusion");
  QFont font("DejaVu Sans Condensed", 9);
  font.setStyleHint(QFont::SansSerif);
  QApplication::setFont(font);
}

QFont fixedPitchFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // QFont holds only the request, while QFontInfo tells which font was matched, so this catches a
  // fixed font that resolves to a proportional one.
  if (!QFontInfo(font).fixedPitch()) {
    font.setFamilies({"DejaVu Sans Mono", "monospace", "Liberation Mono", "Noto Mono"});
    font.setStyleHint(QFont::Monospace, QFont::PreferDefault);
  }
  font.setFixedPitch(true);
  return font;
}

QIcon drawnIcon(DrawnIcon which) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor ink(40, 60, 90);
  if (which == DrawnIcon::Help) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(25, 118, 210));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    QFont font("DejaVu Sans", 16);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, "?");
    return QIcon(pixmap);
  }
  // Both eye icons share this outline and pupil. A quadratic curve gets only halfway to its
  // control point, so the lid spans y 9.5 to 22.5, not 3 to 29.
  p.setPen(QPen(ink, 2.5));
  QPainterPath lid;
  lid.moveTo(3, 16);
  lid.quadTo(16, 3, 29, 16);
  lid.quadTo(16, 29, 3, 16);
  p.drawPath(lid);
  p.setBrush(ink);
  p.drawEllipse(QPointF(16, 16), 4.5, 4.5);
  if (which == DrawnIcon::EyeClosed) p.drawLine(6, 27, 26, 5);
  return QIcon(pixmap);
}

}  // namespace settingsui
