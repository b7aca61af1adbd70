/*
 * Turns a name, a text and an optional type into a value ready for storing, or refuses them with
 * an InputError. prepareValue is the main path: it checks the name, settles the type from the
 * caller or the settings index, converts the text, and lets the index judge the converted result.
 * parseImportLine and checkImportLineBytes deal with raw import lines and do not ask the index.
 * Nothing here writes to the configuration; the caller gets the value back.
 */
#include "service/admin/config_values.h"

#include <array>
#include <utility>

#include "platform/json_path.h"
#include "platform/text_codec.h"
#include "shared/foundation/crypt.h"
#include "shared/foundation/setting_checks.h"
#include "shared/foundation/settings_index.h"

namespace admincli {

namespace {

// Read in both directions, by parseInputType and inputTypeName. The names have to be string
// literals, because inputTypeName hands out data() as a C string and so relies on the closing NUL.
constexpr std::array<std::pair<std::string_view, InputType>, 5> kTypeNames = {{
    {"text", InputType::Text},
    {"integer", InputType::Integer},
    {"boolean", InputType::Boolean},
    {"secret", InputType::Secret},
    {"scrambled", InputType::Scrambled},
}};

// The result is a view into the caller's characters and must not outlive them; a text of blanks
// alone gives an empty view.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The scrambled flag goes before the stored type, so a message calls such a value a secret
// whatever type it is stored under.
const char* indexTypeName(const settings::SettingInfo& info) {
  if (info.scrambled) return "secret";
  switch (info.type) {
    case settings::ValueType::Text:
      return "text";
    case settings::ValueType::Integer:
      return "integer";
    case settings::ValueType::Boolean:
      return "boolean";
    case settings::ValueType::Binary:
      return "binary";
  }
  return "unknown";
}

// The type the index expects, or nullopt for a name it does not know.
std::optional<InputType> expectedType(const std::string& name) {
  const settings::SettingInfo* info = settings::find(name);
  if (info == nullptr) return std::nullopt;
  // Holds even with `force`, since prepareValue asks for the expected type in either case.
  if (info->type == settings::ValueType::Binary)
    throw InputError(name + " is a binary value written by the scheduler; it cannot be set here");
  if (info->scrambled) return InputType::Secret;
  switch (info->type) {
    case settings::ValueType::Integer:
      return InputType::Integer;
    case settings::ValueType::Boolean:
      return InputType::Boolean;
    default:
      return InputType::Text;
  }
}

// A secret must never be stored in the clear, and a reader finds a value only under its own type;
// Booleans and integers share the stored type, so an integer fits a Boolean name.
void checkFits(const std::string& name, InputType given, InputType expected) {
  if (given == expected) return;
  // One way only: a boolean given for an integer name is refused.
  if (expected == InputType::Boolean && given == InputType::Integer) return;
  if (expected == InputType::Secret && given == InputType::Scrambled) return;
  // Not null here: prepareValue calls checkFits only when expectedType has found the name in the
  // index.
  const settings::SettingInfo* info = settings::find(name);
  throw InputError(name + " is a " + indexTypeName(*info) + " value: type " + inputTypeName(given) +
                   " does not fit it");
}

// A scrambled secret from an export: stored unchanged, once this installation's security string reads it.
std::string scrambledAsItIs(const std::string& name, const std::string& value) {
  // The decoding is a mere trial: its result is compared with the failure marker and dropped, and
  // the scrambled text goes back unchanged.
  if (TCrypt::DecodePWDEx(value, TCrypt::SecurityString()) == TCrypt::FailureMarker()) {
    throw InputError(name +
                     ": the scrambled value cannot be read with this installation's security string "
                     "(it was scrambled with another one: copy that security string too)");
  }
  return value;
}

// What the index asks of the value beyond its type (a read mark's date-time, a job's minutes).
void checkAgainstIndex(const TAPIRegistry::ValueInfo& value) {
  // Booleans arrive here as the integers 0 and 1, and secrets in their scrambled form. An empty
  // answer means no objection.
  const std::string problem = value.kind == TAPIRegistry::ValueKind::Integer
                                  ? settings::integerProblem(value.name, value.integer)
                                  : settings::textProblem(value.name, value.text);
  if (!problem.empty()) throw InputError(problem);
}

}  // namespace

std::optional<InputType> parseInputType(std::string_view text) {
  for (const auto& [type_name, type] : kTypeNames)
    if (text == type_name) return type;
  return std::nullopt;
}

const char* inputTypeName(InputType type) {
  for (const auto& [type_name, t] : kTypeNames)
    if (t == type) return type_name.data();
  return "unknown";
}

void checkKnownName(const std::string& name) {
  if (settings::find(name) == nullptr) {
    throw InputError(textcodec::excerpt(name, 100) +
                     " is no value name the programs know (a typo?); --force stores it all the same");
  }
}

bool storedAsSecret(const std::string& name, std::optional<InputType> type) {
  // A type given settles the question without asking the index.
  if (type) return *type == InputType::Secret;
  return settings::isScrambled(name);
}

TAPIRegistry::ValueInfo prepareValue(const std::string& name, const std::string& value,
                                     std::optional<InputType> type, bool force) {
  if (name.empty()) throw InputError("the value name is empty");
  if (name.size() > kMaxValueNameLength) {
    throw InputError("the value name has " + std::to_string(name.size()) + " characters; at most " +
                     std::to_string(kMaxValueNameLength) + " are allowed");
  }
  // `force` lifts this one check; the fit of the type and the index's demands on the value still
  // apply to known names.
  if (!force) checkKnownName(name);
  const auto expected = expectedType(name);
  if (type && expected) checkFits(name, *type, *expected);
  // With no type given, a name the index lists as an integer is converted as one, and a forced
  // unknown name becomes text.
  const InputType chosen = type ? *type : expected.value_or(InputType::Text);

  TAPIRegistry::ValueInfo info;
  info.name = name;
  try {
    switch (chosen) {
      case InputType::Text:
        info.kind = TAPIRegistry::ValueKind::Text;
        info.text = value;
        break;
      case InputType::Secret:
        info.kind = TAPIRegistry::ValueKind::Text;
        info.text = TCrypt::EncodePWDEx(value, TCrypt::SecurityString(), 0, 5);
        break;
      case InputType::Scrambled:
        info.kind = TAPIRegistry::ValueKind::Text;
        info.text = scrambledAsItIs(name, value);
        break;
      case InputType::Integer:
        info.kind = TAPIRegistry::ValueKind::Integer;
        info.integer = jsonpath::toInt(value);
        break;
      case InputType::Boolean:
        info.kind = TAPIRegistry::ValueKind::Integer;
        info.integer = jsonpath::toBool(value) ? 1 : 0;
        break;
    }
  } catch (const InputError&) {
    // InputError derives from runtime_error, so its handler has to stand first; the message from
    // scrambledAsItIs already carries the name.
    throw;
  } catch (const std::runtime_error& e) {
    // Passed on as a plain runtime_error, so that a caller can tell an unreadable security string
    // from bad input; conversion errors of the other types become InputError with the name in
    // front.
    if (chosen == InputType::Secret || chosen == InputType::Scrambled) throw;  // the security string
    throw InputError(name + ": " + e.what());
  }
  checkAgainstIndex(info);
  return info;
}

void checkImportLineBytes(std::string_view line) {
  // Columns count bytes from 1: a NUL at offset 4 is reported as column 5.
  if (const auto nul = line.find('\0'); nul != std::string_view::npos)
    throw InputError("a NUL byte at column " + std::to_string(nul + 1));
  if (const auto bad = textcodec::firstInvalidUtf8(line); bad != std::string_view::npos)
    throw InputError("bytes that are not UTF-8 at column " + std::to_string(bad + 1));
}

std::optional<ImportLine> parseImportLine(std::string_view line) {
  const std::string_view content = trim(line);
  // A "#" starts a comment only as the first character after blanks; in "NAME=a#b" it belongs to
  // the value.
  if (content.empty() || content.front() == '#') return std::nullopt;
  // The first "=" splits the line, so "A=b=c" gives the name A and the value "b=c".
  const auto equals = content.find('=');
  if (equals == std::string_view::npos) throw InputError("expected NAME=VALUE");
  ImportLine out;
  out.name = std::string(trim(content.substr(0, equals)));
  if (out.name.empty()) throw InputError("the value name is empty");
  std::string_view value = trim(content.substr(equals + 1));
  const auto colon = value.find(':');
  if (colon != std::string_view::npos) {
    // Only a known type name counts as a prefix: "12:30" stays whole without a type, while
    // "text:12:30" gives the text "12:30".
    if (const auto type = parseInputType(value.substr(0, colon))) {
      out.type = type;
      value = trim(value.substr(colon + 1));
    }
  }
  out.value = std::string(value);
  return out;
}

}  // namespace admincli
