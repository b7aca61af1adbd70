// The quick reader of jsonpath::parse against nlohmann's own parser: the same calls for every text it
// takes, and none taken that nlohmann's parser refuses.
#include "platform/json_quick_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/json_path.h"

namespace {

using jsonpath::Json;

// Writes down every call of the SAX interface, values included (a double in hexadecimal, exact).
struct EventLog {
  std::vector<std::string> events;

  bool null() { return add("null"); }
  bool boolean(bool value) { return add(value ? "true" : "false"); }
  bool number_integer(Json::number_integer_t value) { return add("int " + std::to_string(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add("uint " + std::to_string(value)); }
  bool number_float(Json::number_float_t value, const std::string&) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return add(std::string("float ") + text);
  }
  bool string(std::string& value) { return add("string " + value); }
  bool binary(Json::binary_t&) { return add("binary"); }
  bool start_object(std::size_t) { return add("{"); }
  bool key(std::string& name) { return add("key " + name); }
  bool end_object() { return add("}"); }
  bool start_array(std::size_t) { return add("["); }
  bool end_array() { return add("]"); }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

 private:
  bool add(std::string event) {
    events.push_back(std::move(event));
    return true;
  }
};

struct Outcome {
  bool read = false;
  std::vector<std::string> events;
};

Outcome quick(const std::string& text) {
  EventLog log;
  const bool read = jsonpath::detail::QuickReader(text, log).read();
  return {read, log.events};
}

Outcome library(const std::string& text) {
  EventLog log;
  bool read = false;
  try {
    read = Json::sax_parse(text.begin(), text.end(), &log);
  } catch (const nlohmann::json::exception&) {
    read = false;
  }
  return {read, log.events};
}

// Texts the quick reader takes on itself, each read as the library reads it.
TEST(JsonQuickReader, ReadsValidTextsAsTheLibraryDoes) {
  const std::string deep = std::string(3000, '[') + std::string(3000, ']');
  const char* texts[] = {
      R"({"a": 1, "b": {"x": [1, {"y": 2, "y": 3}], "x": "again"}, "a": [], "c": {}, "d": {"z": null}})",
      R"([0, -0, -0.0, 0.5, 18446744073709551615, 18446744073709551616, -9223372036854775808,
          -9223372036854775809, 1.5e300, 2E-3, 1e2, 1E+2, -1e-2, 123456789012345678901234567890])",
      R"(["plain", "", "\"\\\/\b\f\n\r\t", "\u0000\u001f\u00e9\u20AC\ud83d\ude00", "Jos\u00c3"])",
      "[\"Jos\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xed\x9f\xbf \xee\x80\x80 \xf4\x8f\xbf\xbf \x7f\"]",
      "\xEF\xBB\xBF{\"bom\": true}",
      " \t\r\n[true , false,null ] \n",
      "42",
      "\"top\"",
      "{\"user\":{\"user_id\":\"20001\",\"cards\":[{\"id\":\"7\",\"card_id\":\"CSN20001\"}]}}",
      deep.c_str(),
  };
  for (const char* raw : texts) {
    const std::string text = raw;
    SCOPED_TRACE(text.substr(0, 80));
    const Outcome ours = quick(text);
    const Outcome theirs = library(text);
    ASSERT_TRUE(theirs.read);
    EXPECT_TRUE(ours.read);
    EXPECT_EQ(ours.events, theirs.events);
    EXPECT_EQ(jsonpath::dump(jsonpath::parse(text)), jsonpath::dump(Json::parse(text)));
  }
}

// Faults of every kind, each refused (the library then reads the text and words the fault).
TEST(JsonQuickReader, RefusesWhatTheLibraryRefuses) {
  const std::string texts[] = {
      "",
      " ",
      "{",
      "}",
      "[1,]",
      "{\"a\":1,}",
      "{,}",
      "[,1]",
      "{\"a\" 1}",
      "{\"a\":}",
      "{1:2}",
      "[01]",
      "[-]",
      "[1.]",
      "[.5]",
      "[1e]",
      "[1e+]",
      "[+1]",
      "[0x1]",
      "tru",
      "nul",
      "falsey",
      "[1] [2]",
      "[1]x",
      "\"open",
      "\"bad \\x escape\"",
      "\"\\u12\"",
      "\"\\u12g4\"",
      "\"\\ud800\"",
      "\"\\ud800\\u0041\"",
      "\"\\udc00\"",
      "\"\\ud800\\udbff\"",
      std::string("\"nul \0 inside\"", 14),
      "\"tab \t inside\"",
      "\"\x80\"",
      "\"\xc0\xaf\"",
      "\"\xc3\"",
      "\"\xe2\x82\"",
      "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xf5\x80\x80\x80\"",
      "\xEF\xBB{}",
      "\xEF",
      "[1e999]",
      "[-1e999]",
      "//x\n1",
      "[1] // comment",
      "NaN",
      "[Infinity]",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(quick(text).read);
  }
}

// Random damage to valid texts: whatever the quick reader takes, the library takes, with the same calls.
TEST(JsonQuickReader, NeverTakesATextOtherwiseThanTheLibrary) {
  const std::string seeds[] = {
      R"({"data": [{"id": "20001", "profile": {"identity": {"firstName": "Jos\u00e9", "lastName": "O'Neil"}},
         "contracts": [{"duration": {"startsAt": "2023-05-01T00:00:00.000Z", "endsAt": null}}],
         "badge": "CSN20001", "n": -12.5e-3, "ok": true}], "meta": {"pagination": {"totalPages": 50}}})",
      "[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\", \"\\ud83d\\ude00\\n\", 0, -0, 1e5, 18446744073709551615]",
  };
  const std::string alphabet =
      "{}[]\":,\\/ \n\t0123456789-+.eEtrufalsn\x01\x7f\x80\xbf\xc3\xe2\xed\xf0\xf4\xff";
  std::mt19937 rng(20261220);
  int taken = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = seeds[i % 2];
    for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
      const size_t at = rng() % (text.size() + 1);
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0:
          text.insert(at, 1, c);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        default:
          if (at < text.size()) text[at] = c;
      }
    }
    const Outcome ours = quick(text);
    if (!ours.read) continue;
    ++taken;
    const Outcome theirs = library(text);
    ASSERT_TRUE(theirs.read) << text;
    ASSERT_EQ(ours.events, theirs.events) << text;
  }
  EXPECT_GT(taken, 1000);  // the damage leaves many texts valid: the comparison is not an empty one
}

// A filter as the BioStar 2 answers use them: it drops the rows of an array as they are read, members by
// name, whole arrays at their end and one whole text; it writes down each call it gets.
struct FilterLog {
  std::vector<std::string> calls;

  Json::parser_callback_t filter() {
    return [this](int depth, Json::parse_event_t event, Json& parsed) {
      calls.push_back(std::to_string(depth) + " " + std::to_string(static_cast<int>(event)) + " " +
                      (parsed.is_discarded() ? "discarded" : parsed.dump()));
      using Event = Json::parse_event_t;
      if (event == Event::key) return parsed != "b" && parsed != "badge" && parsed != "y";
      if (depth == 3 && (event == Event::object_end || event == Event::value)) return false;
      if (depth == 0 && event == Event::object_end) return !parsed.contains("gone");  // the whole text
      return !(depth == 2 && event == Event::array_end);
    };
  }
};

struct Filtered {
  bool parsed = false;
  std::string tree;
  std::vector<std::string> calls;
};

template <class Parse>
Filtered filtered(const std::string& text, Parse parse) {
  FilterLog log;
  Filtered out;
  try {
    out.tree = parse(text, log.filter()).dump();
    out.parsed = true;
  } catch (const std::exception&) {
    out.parsed = false;
  }
  out.calls = log.calls;
  return out;
}

Filtered ourFiltered(const std::string& text) {
  return filtered(
      text, [](const std::string& t, const Json::parser_callback_t& f) { return jsonpath::parse(t, f); });
}

Filtered libraryFiltered(const std::string& text) {
  return filtered(text,
                  [](const std::string& t, const Json::parser_callback_t& f) { return Json::parse(t, f); });
}

// The parse with a filter: the filter gets the calls, in the order and at the depths, that nlohmann's
// parser gives it, and the same tree comes out; damaged texts fail as there, without a second round of
// calls to the filter.
TEST(JsonQuickReader, AFilterSeesWhatTheLibrarysParserShowsIt) {
  const std::string texts[] = {
      R"({"a": 1, "b": {"x": [1, {"y": 2, "y": 3}], "x": "again"}, "a": [], "c": {}, "d": {"z": null}})",
      R"({"EventCollection": {"rows": [{"id": "1", "user_id": {"user_id": "7"}}, 5, [1], {"id": "2"}]},
          "Response": {"code": "0"}, "EventCollection": {"rows": []}})",
      R"([{"k": [1, 2, {"deep": [3]}]}, 1e5, -0, 18446744073709551615, "té"])",
      "\xEF\xBB\xBF{\"bom\": [true, false, null]}",
      "42",
      R"({"gone": 1})",
      "\"top\"",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const Filtered ours = ourFiltered(text);
    const Filtered theirs = libraryFiltered(text);
    ASSERT_TRUE(theirs.parsed);
    EXPECT_TRUE(ours.parsed);
    EXPECT_EQ(ours.calls, theirs.calls);
    EXPECT_EQ(ours.tree, theirs.tree);
  }
  std::mt19937 rng(20261221);
  int parsed = 0;
  const std::string seed = texts[1];
  const std::string alphabet = "{}[]\":,\\ 0123456789-.etrufalsn\x80\xc3";
  for (int i = 0; i < 5000; ++i) {
    std::string text = seed;
    for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
      const size_t at = rng() % (text.size() + 1);
      text.insert(at, 1, alphabet[rng() % alphabet.size()]);
      if (rng() % 2 == 0 && at + 1 < text.size()) text.erase(at + 1, 1);
    }
    const Filtered ours = ourFiltered(text);
    const Filtered theirs = libraryFiltered(text);
    ASSERT_EQ(ours.parsed, theirs.parsed) << text;
    ASSERT_EQ(ours.calls, theirs.calls) << text;
    ASSERT_EQ(ours.tree, theirs.tree) << text;
    parsed += theirs.parsed ? 1 : 0;
  }
  EXPECT_GT(parsed, 250);  // many damaged texts stay valid: the comparison is not an empty one
}

}  // namespace
