/*
 * Fixes the exact results of the text conversions. Base64 and the URL functions work on bytes, so
 * UTF-8 and NUL pass through them, and malformed input throws std::runtime_error instead of giving
 * a partial result. visibleControls and htmlEscape prepare text for showing and have no way back
 * here.
 */
#include "platform/text_codec.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, EncodesTheStandardVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xc3\xa9t\xc3\xa9", "w6l0w6k="},  // UTF-8 "été"
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  // Each pair is checked both ways. The last one is the bytes 00 FF FE, given with a length
  // because a NUL would end a plain literal; it covers the signs / and +.
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(textcodec::base64Encode(plain), coded);
    EXPECT_EQ(textcodec::base64Decode(coded), plain);
  }
}

TEST(Base64, DecodeSkipsLineBreaksAndAcceptsMissingPadding) {
  EXPECT_EQ(textcodec::base64Decode("Zm9v\r\nYmFy\n"), "foobar");
  // Three symbols hold 18 bits, of which 16 make the two bytes of "fo".
  EXPECT_EQ(textcodec::base64Decode("Zm8"), "fo");
  EXPECT_EQ(textcodec::base64Decode("Zg"), "f");
}

TEST(Base64, DecodeRejectsBadInput) {
  // Padding may be missing altogether but not in part, as "Zg=" shows. A single symbol left over,
  // as in "Zm9vY", carries 6 bits, too few for a byte.
  for (const char* bad : {"Zm9v!", "Z", "Zm9vY", "Zg=", "Zg===", "Zg==Zg==", "=Zg=", "Zm9=v", "Zm9v===="}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(textcodec::base64Decode(bad), std::runtime_error);
  }
}

TEST(UrlDecode, DecodesEscapesAndPlus) {
  EXPECT_EQ(textcodec::urlDecode("a%20b+c"), "a b c");
  EXPECT_EQ(textcodec::urlDecode("%C3%A9t%c3%a9"), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(textcodec::urlDecode("100%25"), "100%");
  EXPECT_EQ(textcodec::urlDecode(""), "");
  EXPECT_EQ(textcodec::urlDecode("path/to?x=1"), "path/to?x=1");
}

TEST(UrlDecode, RejectsBrokenEscapes) {
  for (const char* bad : {"%", "abc%", "%4", "%zz", "%g1", "50%-off"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(textcodec::urlDecode(bad), std::runtime_error);
  }
}

}  // namespace

TEST(UrlEncodeComponent, KeepsUnreservedBytesAndEscapesTheRest) {
  EXPECT_EQ(textcodec::urlEncodeComponent("Ab9-._~"), "Ab9-._~");
  // A space becomes %20 and not +, though urlDecode reads both.
  EXPECT_EQ(textcodec::urlEncodeComponent("a/b?c=d&e#f g%"), "a%2Fb%3Fc%3Dd%26e%23f%20g%25");
  EXPECT_EQ(textcodec::urlEncodeComponent("\xc3\xa9"), "%C3%A9");
  EXPECT_EQ(textcodec::urlDecode(textcodec::urlEncodeComponent("x/y?z")), "x/y?z");
}

namespace {

TEST(VisibleControls, ControlCharactersBecomeVisibleAndTheRestStays) {
  const std::pair<std::string, std::string> cases[] = {
      {"Jos\xc3\xa9 O'Neil <script>", "Jos\xc3\xa9 O'Neil <script>"},
      {"Ann\r\n2026-01-01 00:00:00 - fake", "Ann\\r\\n2026-01-01 00:00:00 - fake"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0x\x1b\x7f", 7), "nul\\x00x\\x1B\\x7F"},
      {"back\\slash", "back\\slash"},
  };
  // Line breaks made visible keep one value from looking like two log lines. A backslash is not
  // doubled, so the result cannot be turned back with certainty.
  for (const auto& [in, expected] : cases) EXPECT_EQ(textcodec::visibleControls(in), expected);
}

TEST(HtmlEscape, OnlyTheMarkupCharactersChange) {
  // Quotes stay as they are, so the result suits text between tags, not a quoted attribute value.
  EXPECT_EQ(textcodec::htmlEscape("<script>alert(\"x\")</script> & Co's"),
            "&lt;script&gt;alert(\"x\")&lt;/script&gt; &amp; Co's");
  EXPECT_EQ(textcodec::htmlEscape("Jos\xc3\xa9"), "Jos\xc3\xa9");
}

}  // namespace
