/*
 * Supplies icons by name, from the SVG resources where possible and otherwise painted in code.
 * picture() registers the resources on its first call, before it looks for the file, and falls
 * back to painted() when Qt has no SVG reader or the file does not exist. Both the registration
 * and the format check are done once and remembered.
 */
#include "settings/pages/user_id_pictures.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

// The resources of a static library are registered by hand (outside any namespace, as Qt requires).
static bool initUserIdResources() {
  Q_INIT_RESOURCE(userid);
  return true;
}

namespace useridpictures {
namespace {

bool svgReadable() {
  static const bool readable = QImageReader::supportedImageFormats().contains("svg");
  return readable;
}

// The same shapes as the SVG files, drawn on a 24 x 24 grid.
QPixmap painted(const QString& name) {
  QPixmap pixmap(48, 48);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // Maps the 24-unit grid onto the 48-pixel pixmap, so the point (12, 12) lands at pixel (24, 24),
  // the centre.
  p.scale(2, 2);
  const QPen white(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap);
  if (name == "trash-delete") {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#c62828"));
    p.drawRect(QRectF(4, 5, 16, 2));
    p.drawRect(QRectF(9, 3, 6, 2));
    p.setBrush(QColor("#e53935"));
    p.drawPolygon(QPolygonF({QPointF(6, 8), QPointF(18, 8), QPointF(17, 21), QPointF(7, 21)}));
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10, 11), QPointF(10, 18));
    p.drawLine(QPointF(14, 11), QPointF(14, 18));
  } else if (name == "add") {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#2e7d32"));
    p.drawEllipse(QPointF(12, 12), 10, 10);
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12, 7), QPointF(12, 17));
    p.drawLine(QPointF(7, 12), QPointF(17, 12));
  } else if (name == "refresh") {
    p.setPen(QPen(QColor("#1565c0"), 2.4, Qt::SolidLine, Qt::RoundCap));
    // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock. The arc
    // runs from 45 to 345 degrees, and the arrowhead drawn below covers its start at the upper
    // right.
    p.drawArc(QRectF(5, 5, 14, 14), 45 * 16, 300 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#1565c0"));
    p.drawPolygon(QPolygonF({QPointF(20, 3), QPointF(20, 9), QPointF(14, 9)}));
  } else {
    // Takes "user-id" and also names not known above, so an unexpected name still yields a
    // picture.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#37474f"));
    p.drawRoundedRect(QRectF(1, 4, 22, 16), 2, 2);
    p.setBrush(QColor("#eceff1"));
    p.drawEllipse(QPointF(8, 10), 3, 3);
    p.drawChord(QRectF(3, 14, 10, 8), 0, 180 * 16);
    p.setPen(white);
    p.drawLine(QPointF(15, 9), QPointF(20, 9));
    p.drawLine(QPointF(15, 13), QPointF(19, 13));
  }
  return pixmap;
}

}  // namespace

QIcon picture(const QString& name) {
  static const bool registered = initUserIdResources();
  const QString file = ":/userid/" + name + ".svg";
  if (registered && svgReadable() && QFile::exists(file)) return QIcon(file);
  return QIcon(painted(name));
}

}  // namespace useridpictures
