/*
 * Decodes escaped text, and opens addresses through a replaceable function in one static slot,
 * with the desktop's handler when that slot is empty.
 */
#include "settings/widgets/net_encoding.h"

#include <QDesktopServices>
#include <QUrl>

#include "platform/text_codec.h"

QString TAPINetEncoding::URLDecode(const QString& input) {
  const std::string decoded = textcodec::urlDecode(input.toStdString());
  // Replacing after decoding also catches an entity that arrives escaped, such as %26%2339%3B.
  return QString::fromStdString(decoded).replace("&#39;", "'");
}

namespace settingsui {
namespace {
std::function<bool(const QString&)>& opener() {
  static std::function<bool(const QString&)> o;
  return o;
}
}  // namespace

bool openUrl(const QString& url) {
  if (opener()) return opener()(url);
  return QDesktopServices::openUrl(QUrl::fromUserInput(url));
}

void setUrlOpener(std::function<bool(const QString&)> o) {
  opener() = std::move(o);
}
}  // namespace settingsui
