// TAPINetEncoding: URL decoding of texts from the vendor service; the seam through which addresses are
// opened with the desktop's default handler.
#pragma once

#include <QString>
#include <functional>

class TAPINetEncoding {
 public:
  // Decodes the percent escapes, then turns every "&#39;" into an apostrophe. A bad escape throws.
  static QString URLDecode(const QString& input);
};

namespace settingsui {
// Opens an address or document with the desktop's default handler (QDesktopServices); false on failure.
bool openUrl(const QString& url);
// Tests replace the opener (an empty one puts QDesktopServices back).
void setUrlOpener(std::function<bool(const QString&)> opener);
}  // namespace settingsui
