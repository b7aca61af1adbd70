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
  QApplication::setStyle("Fusion");  // the desktop's font stays: the layouts make room for it
}

QFont fixedPitchFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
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
    // The question mark is drawn, not typed: the icon looks the same whatever fonts the desktop has.
    QPen mark(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(mark);
    p.setBrush(Qt::NoBrush);
    QPainterPath hook;
    hook.moveTo(11, 12.5);
    hook.cubicTo(11, 6.5, 21, 6.5, 21, 12);
    hook.cubicTo(21, 16, 16, 16, 16, 20);
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 25), 2.2, 2.2);
    return QIcon(pixmap);
  }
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
