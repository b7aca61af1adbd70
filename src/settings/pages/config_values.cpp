/*
 * Gives the settings pages single values of the configuration folder, opening the folder anew for
 * each call. Reads turn a failure into a fallback, while writes let the exception through, so a
 * caller that writes must be ready to catch it.
 */
#include "settings/pages/config_values.h"

#include "shared/foundation/api_registry.h"
#include "shared/foundation/app_identity.h"

namespace settingsui {
namespace {

std::unique_ptr<TAPIRegistry> folder() {
  return TAPIRegistry::Create(appIdentity().config_folder, true);
}

}  // namespace

bool readBoolOr(const std::string& name, bool fallback) {
  try {
    // A failure to open the folder ends in the fallback too, so the caller cannot tell it from an
    // absent value.
    return folder()->ReadBoolExcept(name);
  } catch (const std::exception&) {
    return fallback;
  }
}

int readIntegerOr(const std::string& name, int fallback) {
  try {
    return folder()->ReadInteger(name);
  } catch (const std::exception&) {
    return fallback;
  }
}

bool readText(const std::string& name, std::string& text) {
  try {
    const auto f = folder();
    if (!f->ValueExists(name)) return false;
    // Assigned only after a successful read: on false the caller's text keeps what it held.
    text = f->ReadString(name);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool valueExists(const std::string& name) {
  try {
    return folder()->ValueExists(name);
  } catch (const std::exception&) {
    return true;  // unknown: treated as there, so that nothing is written over it
  }
}

void writeBool(const std::string& name, bool value) {
  folder()->WriteBool(name, value);
}
void writeInteger(const std::string& name, int value) {
  folder()->WriteInteger(name, value);
}
void writeText(const std::string& name, const std::string& value) {
  folder()->WriteString(name, value);
}

}  // namespace settingsui
