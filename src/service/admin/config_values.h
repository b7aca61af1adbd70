// Turning NAME VALUE [type] input of the admin command line into typed configuration values.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "shared/foundation/api_registry.h"

namespace admincli {

// Scrambled: a secret already in its scrambled form (as config export writes it), stored as it is.
enum class InputType { Text, Integer, Boolean, Secret, Scrambled };

// The longest value name the configuration folder takes (that of the registry it stands in for).
constexpr size_t kMaxValueNameLength = 16383;

// A value that cannot be stored as asked: bad number, unknown type, a type that does not fit the name.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "text", "integer", "boolean", "secret", "scrambled"; nullopt for anything else.
std::optional<InputType> parseInputType(std::string_view text);
const char* inputTypeName(InputType type);

// The value to store for NAME: the type given, else the type the settings index gives the name
// (a secret for scrambled values), else text. Secrets are scrambled here with the installation's
// security string. The value must also be what the index asks of the name (settings::textProblem,
// integerProblem), and a name the index does not know is refused (most often a typo) unless `force`.
// Throws InputError, or std::runtime_error when the security string cannot be read.
TAPIRegistry::ValueInfo prepareValue(const std::string& name, const std::string& value,
                                     std::optional<InputType> type, bool force = false);
// Throws InputError for a name the settings index does not know.
void checkKnownName(const std::string& name);
// Whether the value NAME (with the type given, if any) is stored as a secret.
bool storedAsSecret(const std::string& name, std::optional<InputType> type);

// One line of an import file. nullopt for blank and comment lines; throws InputError for a bad line.
struct ImportLine {
  std::string name;
  std::string value;
  std::optional<InputType> type;  // from an "integer:", "boolean:", "secret:", "scrambled:" or "text:" prefix
};
std::optional<ImportLine> parseImportLine(std::string_view line);
// Throws InputError for a line holding a NUL byte or bytes that are not UTF-8.
void checkImportLineBytes(std::string_view line);

}  // namespace admincli
