/*
 * Checks the helpers around nlohmann's JSON tree: parsing, lookup by a dotted path with indexes,
 * conversion of values to text, integers and booleans, dumping and escaping. Several tests share
 * one document and look members up in it. Where the library defines the right answer, its own
 * parser or dump is run on the same input and the results are compared. Failures are checked too,
 * since parse throws while tryParse hands back a discarded value.
 */
#include "platform/json_path.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using jsonpath::Json;

// The count of big is 2 to the power 32, which would become 0 if cut to 32 bits. In obj, b stands
// before a, so a sorted dump would show.
const char* kDoc = R"({
  "device_id": {"id": "541", "name": null, "rows": [{"id": 1}, {"id": 2, "tags": ["a", "b"]}]},
  "count": 7, "ratio": 1.5, "ok": true, "big": 4294967296, "neg": -12, "numtext": "42",
  "obj": {"b": 1, "a": [1, 2]}
})";

struct PathCase {
  const char* path;
  std::optional<std::string> text;  // nullopt: the member is missing
};

class JsonPathLookup : public ::testing::TestWithParam<PathCase> {};

// The three lookups must agree: has is true exactly when getText returns, and getTextOr uses its
// fallback exactly when getText throws.
TEST_P(JsonPathLookup, FindsTheMemberOrNothing) {
  const Json doc = jsonpath::parse(kDoc);
  const auto& c = GetParam();
  EXPECT_EQ(jsonpath::has(doc, c.path), c.text.has_value());
  if (c.text) {
    EXPECT_EQ(jsonpath::getText(doc, c.path), *c.text);
    EXPECT_EQ(jsonpath::getTextOr(doc, c.path, "fallback"), *c.text);
  } else {
    EXPECT_EQ(jsonpath::getTextOr(doc, c.path, "fallback"), "fallback");
    EXPECT_THROW(jsonpath::getText(doc, c.path), std::runtime_error);
  }
}

// Indexes start at 0, so rows[1] is the row with id 2 and rows[2] is past the end. A null member
// is present and reads as "null". A step into a number or null, an empty name, an index on an
// object and an index that is not a number all count as missing.
INSTANTIATE_TEST_SUITE_P(
    Paths, JsonPathLookup,
    ::testing::Values(PathCase{"device_id.id", "541"}, PathCase{"device_id.name", "null"},
                      PathCase{"count", "7"}, PathCase{"ratio", "1.5"}, PathCase{"ok", "true"},
                      PathCase{"neg", "-12"}, PathCase{"obj", R"({"b":1,"a":[1,2]})"},
                      PathCase{"obj.a", "[1,2]"}, PathCase{"device_id.rows[1].id", "2"},
                      PathCase{"device_id.rows[1].tags[0]", "a"},
                      PathCase{"device_id.rows[2].id", std::nullopt},
                      PathCase{"device_id.missing", std::nullopt}, PathCase{"count.deeper", std::nullopt},
                      PathCase{"device_id.name.x", std::nullopt}, PathCase{"device_id..id", std::nullopt},
                      PathCase{"obj[0]", std::nullopt}, PathCase{"device_id.rows[x]", std::nullopt},
                      PathCase{"nothing", std::nullopt}));

// Every value but a string reads as its JSON text.
TEST(JsonPath, TextOfAValueIsItsJsonTextButAStringIsItself) {
  // The list includes the smallest signed and largest unsigned 64-bit integers, both forms of
  // minus zero and exponents, where a separate number formatter would easily differ from dump.
  const Json values = jsonpath::parse(
      R"([null, true, false, 0, -0, -9223372036854775808, 18446744073709551615, 4294967296, 1.5, -0.0,
          1e300, 2E-3, [1, "a"], {"b": null}])");
  for (const Json& value : values) EXPECT_EQ(jsonpath::text(value), value.dump()) << value.dump();
  // dump would add quotes and backslashes here; text returns the bare string.
  EXPECT_EQ(jsonpath::text(Json("a \"quoted\" text")), "a \"quoted\" text");
}

TEST(JsonPath, GetIntReadsIntegersAndIntegerTexts) {
  const Json doc = jsonpath::parse(kDoc);
  EXPECT_EQ(jsonpath::getInt(doc, "count"), 7);
  EXPECT_EQ(jsonpath::getInt(doc, "neg"), -12);
  // The member is a JSON string, and its text is converted.
  EXPECT_EQ(jsonpath::getInt(doc, "numtext"), 42);
  // The value is a valid integer but too large for 32 bits, so it throws instead of wrapping.
  // Likewise 1.5 is not rounded and true is not taken as 1.
  EXPECT_THROW(jsonpath::getInt(doc, "big"), std::runtime_error);
  EXPECT_THROW(jsonpath::getInt(doc, "ratio"), std::runtime_error);
  EXPECT_THROW(jsonpath::getInt(doc, "device_id.id.none"), std::runtime_error);
  EXPECT_THROW(jsonpath::getInt(doc, "ok"), std::runtime_error);
}

struct IntCase {
  const char* text;
  std::optional<int32_t> value;
};

// The whole text must be the number: one sign at most, at least one digit, no blanks, point or
// hexadecimal. 2147483647 is the last value that fits, and one more is refused.
TEST(JsonPath, ToIntAcceptsOnlyWholeDecimal32BitNumbers) {
  const IntCase cases[] = {{"0", 0},
                           {"42", 42},
                           {"-7", -7},
                           {"+7", 7},
                           {"2147483647", 2147483647},
                           {"-2147483648", INT32_MIN},
                           {"2147483648", std::nullopt},
                           {"", std::nullopt},
                           {"-", std::nullopt},
                           {"+", std::nullopt},
                           {"+-1", std::nullopt},
                           {"12a", std::nullopt},
                           {" 12", std::nullopt},
                           {"1.0", std::nullopt},
                           {"0x10", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.value) {
      EXPECT_EQ(jsonpath::toInt(c.text), *c.value);
    } else {
      // The message is checked as well as the throw: it must quote the text, so an empty one gives
      // two quotes with nothing between.
      try {
        jsonpath::toInt(c.text);
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "'" + std::string(c.text) + "' is not a valid integer value");
      }
    }
  }
}

// Letter case does not matter and -1 counts as true; a text that is neither a word nor a number
// throws instead of reading as false.
TEST(JsonPath, ToBool) {
  EXPECT_TRUE(jsonpath::toBool("true"));
  EXPECT_TRUE(jsonpath::toBool("TRUE"));
  EXPECT_TRUE(jsonpath::toBool("1"));
  EXPECT_TRUE(jsonpath::toBool("-1"));
  EXPECT_FALSE(jsonpath::toBool("False"));
  EXPECT_FALSE(jsonpath::toBool("0"));
  EXPECT_THROW(jsonpath::toBool("yes"), std::runtime_error);
  EXPECT_THROW(jsonpath::toBool(""), std::runtime_error);
}

TEST(JsonPath, ParseErrorsAreReadableAndDoNotQuoteTheText) {
  try {
    // The text ends inside the string, so the fault lies in the token itself. nlohmann's own
    // message repeats the last text it read, which would put the token into the error.
    jsonpath::parse(R"({"token": "abc123secret)");
    FAIL() << "parsed a broken text";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("Invalid JSON: ", 0), 0u) << message;
    EXPECT_EQ(message.find("abc123secret"), std::string::npos) << message;
  }
  EXPECT_TRUE(jsonpath::tryParse("<html>busy</html>").is_discarded());
  EXPECT_TRUE(jsonpath::tryParse("").is_discarded());
  EXPECT_FALSE(jsonpath::tryParse("[]").is_discarded());
}

// The tree is nlohmann's own, member order, repeated names (first place, last value) and number kinds
// included; a broken text fails as nlohmann's parser does.
TEST(JsonPath, ParseBuildsTheLibrarysTreeAndFailsWhereItFails) {
  // In the second text, the first a is replaced by the last and keeps its place, and x in b ends
  // as "again": {"a":{"z":null},"b":{"x":"again"},"c":{}}.
  const char* texts[] = {
      kDoc,
      R"({"a": 1, "b": {"x": [1, {"y": 2, "y": 3}], "x": "again"}, "a": [], "c": {}, "a": {"z": null}})",
      R"([{"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":{"deep":[[[{"e":[]}]]]}}, [], {}])",
      R"({"n": [0, -0, -0.0, 18446744073709551615, -9223372036854775808, 1.5e300, 2E-3, 1e2]})",
      R"("text \u00e9 \" \\")",
      "42",
      "null",
      " [true, false] ",
  };
  for (const char* text : texts) {
    const Json ours = jsonpath::parse(text);
    const Json theirs = Json::parse(text);
    EXPECT_EQ(ours, theirs) << text;
    // nlohmann compares 1 and 1.0 as equal, so only the dumps show a number that changed its kind.
    EXPECT_EQ(jsonpath::dump(ours), jsonpath::dump(theirs)) << text;
    EXPECT_EQ(jsonpath::dump(jsonpath::tryParse(text)), jsonpath::dump(theirs)) << text;
  }
  for (const char* broken : {"", "{", R"({"a": 1,})", "[1] [2]", R"({"a" 1})", "[01]", "tru"}) {
    std::string theirs;
    try {
      const Json parsed = Json::parse(broken);
      ADD_FAILURE() << "nlohmann parsed " << parsed;
    } catch (const nlohmann::json::parse_error& e) {
      theirs = e.what();
    }
    try {
      const Json parsed = jsonpath::parse(broken);
      ADD_FAILURE() << "parsed " << broken << " as " << parsed;
    } catch (const std::runtime_error& e) {
      const std::string ours = e.what();
      // The prefix is 14 characters long, and this check stops the test before substr cuts a
      // message without it. What remains must occur within nlohmann's message, which may say more.
      ASSERT_EQ(ours.rfind("Invalid JSON: ", 0), 0u) << ours;
      EXPECT_NE(theirs.find(ours.substr(14)), std::string::npos) << ours << " / " << theirs;
    }
    EXPECT_TRUE(jsonpath::tryParse(broken).is_discarded()) << broken;
  }
  // The number is well formed but too large for a double. The library's out_of_range comes through
  // parse unchanged, so a caller that catches only std::runtime_error does not catch it; tryParse
  // reports it as discarded.
  EXPECT_THROW(static_cast<void>(jsonpath::parse("[1e999]").size()), nlohmann::json::out_of_range);
  EXPECT_TRUE(jsonpath::tryParse("[1e999]").is_discarded());
}

TEST(JsonPath, DumpsKeepDocumentOrder) {
  const Json doc = jsonpath::parse(R"({"z": 1, "a": {"y": [1, "x"]}})");
  EXPECT_EQ(jsonpath::dump(doc), R"({"z":1,"a":{"y":[1,"x"]}})");
  EXPECT_EQ(jsonpath::dumpIndented(doc),
            "{\n  \"z\": 1,\n  \"a\": {\n    \"y\": [\n      1,\n      \"x\"\n    ]\n  }\n}");
}

// nlohmann's dump throws on invalid UTF-8 by default. This one must write U+FFFD, the bytes ef bf
// bd, in place of the bad byte.
TEST(JsonPath, DumpOfBrokenUtf8DoesNotThrow) {
  Json doc = Json::object();
  doc["name"] = std::string("bad \xff byte");
  std::string out;
  EXPECT_NO_THROW(out = jsonpath::dump(doc));
  EXPECT_EQ(jsonpath::parse(out)["name"].get<std::string>(), "bad \xef\xbf\xbd byte");
}

TEST(JsonPath, EscapeChangesOnlyWhatJsonRequires) {
  // Slashes, apostrophes and characters beyond ASCII stay as they are; quotes, backslashes and
  // control characters are escaped. The string with a null byte needs its length given, or it
  // would end at that byte.
  const std::pair<std::string, std::string> cases[] = {
      {"plain text 123", "plain text 123"},
      {"Jos\xc3\xa9 O'Neil / \xe2\x82\xac", "Jos\xc3\xa9 O'Neil / \xe2\x82\xac"},
      {"a\"b", "a\\\"b"},
      {"back\\slash", "back\\\\slash"},
      {"line\nbreak\r\ttab", "line\\nbreak\\r\\ttab"},
      {std::string("nul\0x", 5), "nul\\u0000x"},
      {"\x01\x1f\b\f", "\\u0001\\u001f\\b\\f"},
  };
  for (const auto& [in, expected] : cases) {
    EXPECT_EQ(jsonpath::jsonEscape(in), expected);
    // What the escaper gives is the content of a valid JSON string holding the same text.
    EXPECT_EQ(jsonpath::parse("\"" + jsonpath::jsonEscape(in) + "\"").get<std::string>(), in);
  }
}

TEST(JsonPath, EscapeTurnsBytesThatAreNotUtf8IntoTheReplacementCharacter) {
  const std::string fffd = "\xef\xbf\xbd";
  // Each bad byte gets its own replacement, so the four bytes beyond U+10FFFF give four. In
  // "Mu\xf1oz" the byte f1 opens a longer sequence, but o cannot continue it, so f1 alone is
  // replaced and oz stays.
  const std::pair<std::string, std::string> cases[] = {
      {"Jos\xe9 Mu\xf1oz", "Jos" + fffd + " Mu" + fffd + "oz"},  // Latin-1
      {"\x80 stray", fffd + " stray"},                           // continuation byte alone
      {"\xc0\xaf", fffd + fffd},                                 // overlong "/"
      {"\xed\xa0\x80", fffd + fffd + fffd},                      // a surrogate
      {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},           // beyond U+10FFFF
      {"cut \xe2\x82", "cut " + fffd + fffd},                    // sequence cut short
      {"\xf0\x9f\x98\x80 ok", "\xf0\x9f\x98\x80 ok"},            // a valid 4-byte character stays
  };
  for (const auto& [in, expected] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(jsonpath::jsonEscape(in), expected);
    // The replaced bytes cannot be read back, so this asks only that the result is valid inside a
    // JSON string.
    EXPECT_NO_THROW(jsonpath::parse("\"" + jsonpath::jsonEscape(in) + "\""));
  }
}

}  // namespace
