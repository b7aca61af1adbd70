// Readers of member values shared by the BioStar 2 records and client (decimal integers, boolean texts).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json_path.h"

namespace bs2 {

// The member at a dotted path, or nullptr.
inline const jsonpath::Json* member(const jsonpath::Json& root, std::string_view path) {
  return jsonpath::find(root, path);
}
// A value's text read as a decimal 32-bit integer; throws when it does not parse.
inline int32_t intOf(const jsonpath::Json& value) {
  return jsonpath::toInt(jsonpath::text(value));
}
// A value's text read as a boolean text ("true"/"false" in any case, or a number); throws otherwise.
inline bool boolOf(const jsonpath::Json& value) {
  return jsonpath::toBool(jsonpath::text(value));
}
// True only for the exact text "true".
inline bool isTrueText(const jsonpath::Json& value) {
  return jsonpath::text(value) == "true";
}

// Sets `field` to the text of the member at `path` when it is present.
inline void textIfPresent(const jsonpath::Json& root, std::string_view path, std::string& field) {
  if (const auto* v = member(root, path)) field = jsonpath::text(*v);
}

}  // namespace bs2
