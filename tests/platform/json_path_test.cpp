#include "platform/json_path.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonPath, DottedPathsAndNullText) {
  const auto doc = jsonpath::parse(R"({"device_id":{"id":"5","name":null},"n":7})");
  EXPECT_EQ(jsonpath::getText(doc, "device_id.id"), "5");
  EXPECT_EQ(jsonpath::getText(doc, "device_id.name"), "null");
  EXPECT_EQ(jsonpath::getInt(doc, "n"), 7);
  EXPECT_EQ(jsonpath::find(doc, "device_id.missing"), nullptr);
  EXPECT_THROW(jsonpath::getText(doc, "n.deeper"), std::runtime_error);
}

TEST(JsonPath, EscapeKeepsOrdinaryBytes) {
  EXPECT_EQ(jsonpath::jsonEscape("Jos\xc3\xa9 O'Neil"), "Jos\xc3\xa9 O'Neil");
  EXPECT_EQ(jsonpath::jsonEscape("a\"b\\c\n"), "a\\\"b\\\\c\\n");
}

}  // namespace
