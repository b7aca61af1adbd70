#include "shared/foundation/crypt.h"

#include <gtest/gtest.h>

namespace {

const std::string& key() {
  return TCrypt::DefaultSecurityString();
}

TEST(Crypt, RoundTripsAndVariesTheStoredForm) {
  const std::string first = TCrypt::EncodePWDEx("s3cret!", key(), 0, 5);
  const std::string second = TCrypt::EncodePWDEx("s3cret!", key(), 0, 5);
  EXPECT_NE(first, second);
  EXPECT_EQ(TCrypt::DecodePWDEx(first, key()), "s3cret!");
  EXPECT_EQ(TCrypt::DecodePWDEx(second, key()), "s3cret!");
}

TEST(Crypt, EmptyTexts) {
  const std::string stored = TCrypt::EncodePWDEx("", key(), 0, 5);
  EXPECT_GE(stored.size(), 1u);
  EXPECT_LE(stored.size(), 5u);
  EXPECT_EQ(TCrypt::DecodePWDEx(stored, key()), "");
  EXPECT_EQ(TCrypt::DecodePWDEx("", key()), "");
}

TEST(Crypt, DefaultSecurityStringIsValid) {
  EXPECT_EQ(key().size(), 16u);
  EXPECT_TRUE(TCrypt::ValidSecurityString(key()));
  EXPECT_EQ(TCrypt::SymbolSet().size(), 64u);
}

}  // namespace
