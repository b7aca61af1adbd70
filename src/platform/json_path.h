// JSON helpers on nlohmann::ordered_json: dotted-path lookup, member texts, dumps, the one string escaper.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace jsonpath {

using Json = nlohmann::ordered_json;

// Parses a JSON text; throws std::runtime_error with a readable message when it is not JSON.
Json parse(std::string_view text);
// The same, each value handed to `filter` as it is read (nlohmann's parser callback: a value it returns
// false for is left out of the tree).
Json parse(std::string_view text, const Json::parser_callback_t& filter);
// Parses a JSON text; returns a discarded value (is_discarded()) instead of throwing.
Json tryParse(std::string_view text);

// The member at a dotted path ("device_id.name"); nullptr when any step is missing or not an object.
const Json* find(const Json& root, std::string_view dotted_path);
bool has(const Json& root, std::string_view dotted_path);

// The text of a value: a string without quotes, a number or true/false as written, a null as "null",
// an object or array as compact JSON.
std::string text(const Json& value);
// The text of the member at a path; throws std::runtime_error naming the path when it is missing.
std::string getText(const Json& root, std::string_view dotted_path);
// The text of the member at a path, or `fallback` when it is missing.
std::string getTextOr(const Json& root, std::string_view dotted_path, std::string_view fallback);
// The member at a path read as a 32-bit decimal integer; throws when missing or not an integer.
int32_t getInt(const Json& root, std::string_view dotted_path);

// Decimal text to a 32-bit integer; throws std::runtime_error ("'x' is not a valid integer value").
int32_t toInt(std::string_view text);
// "true"/"false" in any letter case, or a number (non-zero is true); throws otherwise.
bool toBool(std::string_view text);

std::string dump(const Json& value);          // compact
std::string dumpIndented(const Json& value);  // 2-space indentation

// Escapes a text for insertion between the quotes of a JSON string in a hand-built body:
// backslash, double quote and control characters are escaped; bytes that are not UTF-8 become U+FFFD, so
// the result is valid JSON whatever the bytes; every other byte is kept as it is.
std::string jsonEscape(std::string_view value);

}  // namespace jsonpath
