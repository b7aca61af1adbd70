// The pictures of the user-id change page (marker column, reload button), from userid.qrc.
#pragma once

#include <QIcon>
#include <QString>

namespace useridpictures {

// The picture "trash-delete", "add", "refresh" or "user-id". Where Qt cannot draw SVG (its SVG plugin
// missing) the same picture is painted, so that the grid never shows an empty marker.
QIcon picture(const QString& name);

}  // namespace useridpictures
