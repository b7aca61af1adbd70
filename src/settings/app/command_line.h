// The settings program's command-line arguments.
#pragma once

#include <QStringList>

namespace settingsui {

// For every argument holding "language=", stores the text after it (to the end of the argument) as the
// value "language" ("/language=ESP" stores "ESP"). Returns whether one was stored.
bool StoreLanguageArguments(const QStringList& arguments);

}  // namespace settingsui
