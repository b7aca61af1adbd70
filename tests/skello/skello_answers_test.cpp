// The readings of Skello answers that the settings program shows, without a window.
#include "shared/skello/skello_answers.h"

#include <gtest/gtest.h>

namespace {

// Three of the five elements drop out: no shopId, a null one, and a plain text. The number 7 is
// read as "7", and a shop without a name stays, with an empty one.
TEST(SkelloAnswers, TheShopsAreTheNetworkElementsWithAShopIdInOrder) {
  const auto shops = skello::organisationShops(
      R"({"data":{"network":[{"shopId":7,"name":"Gràcia"},{"name":"no id"},{"shopId":null},"text",)"
      R"({"shopId":"s-9"}]}})");
  ASSERT_TRUE(shops.has_value());
  ASSERT_EQ(shops->size(), 2u);
  EXPECT_EQ((*shops)[0].id, "7");
  EXPECT_EQ((*shops)[0].name, "Gràcia");
  EXPECT_EQ((*shops)[1].id, "s-9");
  EXPECT_EQ((*shops)[1].name, "");
}

TEST(SkelloAnswers, WithoutANetworkListThereIsNoShopList) {
  for (const char* answer : {"", "<html>", R"({"data":{}})", R"({"data":{"network":{"shopId":1}}})"})
    EXPECT_FALSE(skello::organisationShops(answer).has_value()) << answer;
  // An empty network is still a list, so the result has a value, unlike the answers above where no
  // array was found.
  const auto empty = skello::organisationShops(R"({"data":{"network":[]}})");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

// The text "2" counts as a number too, while "many" gives no value rather than zero.
TEST(SkelloAnswers, TotalPagesIsReadWhenItIsANumber) {
  EXPECT_EQ(skello::totalPages(R"({"meta":{"pagination":{"totalPages":3}}})"), 3);
  EXPECT_EQ(skello::totalPages(R"({"meta":{"pagination":{"totalPages":"2"}}})"), 2);
  for (const char* answer : {"", "[]", R"({"meta":{}})", R"({"meta":{"pagination":{"totalPages":"many"}}})"})
    EXPECT_FALSE(skello::totalPages(answer).has_value()) << answer;
}

}  // namespace
