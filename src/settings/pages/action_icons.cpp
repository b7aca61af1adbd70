/*
 * Turns a picture name into an icon from the compiled-in resources, with a painted disc in its
 * place where Qt cannot read SVG.
 */
#include "settings/pages/action_icons.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

// The resources of a static library are registered by hand (outside any namespace, as Qt requires).
static void initActionResources() {
  Q_INIT_RESOURCE(actions);
}

namespace settingsui {
namespace {

QColor colourOf(const QString& name) {
  if (name == "work") return QColor("#2e7d32");
  if (name == "pause") return QColor("#ef6c00");
  if (name == "refresh") return QColor("#1565c0");
  return QColor("#9e9e9e");
}

QIcon disc(const QString& name) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colourOf(name));
  // The disc is 13 wide with a margin of 1.5 on each side (1.5 + 13 + 1.5 = 16), which leaves room
  // for the smoothed edge.
  painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  return QIcon(pixmap);
}

}  // namespace

QIcon actionIcon(const QString& name) {
  // The static runs the registration once, on the first call, and it has to come before the lookup
  // below.
  static const bool registered = (initActionResources(), true);
  (void)registered;
  const QString path = ":/actions/" + name + ".svg";
  static const bool svg = QImageReader::supportedImageFormats().contains("svg");
  // A name without a resource gives an empty icon with or without the plugin.
  if (!QFile::exists(path)) return QIcon();
  return svg ? QIcon(path) : disc(name);
}

}  // namespace settingsui
