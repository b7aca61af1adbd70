// Reads and writes of single values of the configuration folder for the settings pages, with the
// fallbacks the pages show when a value is absent or of another type.
#pragma once

#include <QString>
#include <string>

namespace settingsui {

bool readBoolOr(const std::string& name, bool fallback);  // absent or not a boolean: fallback
int readIntegerOr(const std::string& name, int fallback);
// nullopt-like: false when absent or not a text; the text goes to `text`.
bool readText(const std::string& name, std::string& text);
bool valueExists(const std::string& name);  // when the folder cannot be read: true
void writeBool(const std::string& name, bool value);
void writeInteger(const std::string& name, int value);
void writeText(const std::string& name, const std::string& value);

inline std::string utf8(const QString& text) {
  return text.toStdString();
}
inline QString qtext(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace settingsui
