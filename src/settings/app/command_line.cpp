/*
 * Finds the marker anywhere in an argument, case-sensitively; all matches go to one setting, so
 * the last one wins, even with nothing after the "=".
 */
#include "settings/app/command_line.h"

#include "settings/pages/config_values.h"
#include "shared/foundation/settings_index.h"

namespace settingsui {

bool StoreLanguageArguments(const QStringList& arguments) {
  static const QString marker = "language=";
  bool stored = false;
  for (const QString& argument : arguments) {
    const int at = argument.indexOf(marker);
    if (at < 0) continue;
    writeText(settings::language, utf8(argument.mid(at + marker.size())));
    stored = true;
  }
  return stored;
}

}  // namespace settingsui
