/*
 * Checks the reversible encoding of passwords, the noise mixed into it, the rules for security
 * strings and the file that can supply one. A byte becomes two symbols of the security string, low
 * nibble first, chosen by position; the string turns by one place after each symbol. Symbols
 * outside the security string are noise, which decoding skips. EncodePWDEx and DecodePWDEx take
 * the string as an argument, while Scramble and Unscramble get it from SecurityString, which reads
 * the file or falls back to the built-in string if there is none.
 */
#include "shared/foundation/crypt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "support/temp_hive.h"

namespace {

const std::string& key() {
  return TCrypt::DefaultSecurityString();
}

// Strips the noise: what remains, in order, are the symbols that carry nibbles, two per encoded
// byte. This lets tests compare encodings whose noise differs from call to call.
std::string keySymbolsOf(const std::string& stored, const std::string& security) {
  std::string out;
  for (const char c : stored)
    if (security.find(c) != std::string::npos) out += c;
  return out;
}

std::string allBytes() {
  std::string s;
  for (int c = 1; c < 256; ++c) s += static_cast<char>(c);
  return s;
}

class CryptRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(CryptRoundTrip, DecodesToThePasswordWithinTheSizeBoundsUsingOnlySymbols) {
  const std::string& password = GetParam();
  // The noise is random, so one pass would try just one of many possible lengths.
  for (int i = 0; i < 20; ++i) {
    const std::string stored = TCrypt::EncodePWDEx(password, key(), 0, 5);
    EXPECT_EQ(TCrypt::DecodePWDEx(stored, key()), password);
    const size_t n = password.size();
    // For n bytes there are 2n key symbols, one to five noise symbols in front, and up to four
    // after each key symbol: at most 2n + 5 + 4 * 2n = 10n + 5. One byte therefore takes 3 to 15
    // symbols, and an empty password 1 to 5.
    EXPECT_GE(stored.size(), 2 * n + 1);
    EXPECT_LE(stored.size(), 10 * n + 5);
    EXPECT_EQ(keySymbolsOf(stored, key()).size(), 2 * n);
    for (const char c : stored) ASSERT_NE(TCrypt::SymbolSet().find(c), std::string::npos) << stored;
  }
}

// allBytes starts at 1, so the zero byte has a case of its own; its length of 8 is given because a
// plain literal would stop at the zero.
INSTANTIATE_TEST_SUITE_P(Passwords, CryptRoundTrip,
                         ::testing::Values(std::string(), "a", "s3cret!", "with space and \"quotes\" \\",
                                           "P\xc3\xa4ssw\xc3\xb6rd \xe2\x82\xac \xf0\x9f\x94\x91",  // UTF-8
                                           std::string(200, 'x'), allBytes(), std::string("nul\0byte", 8)));

TEST(Crypt, KnownStoredFormWithoutNoise) {
  // 'A' = 0x41: low nibble 1 -> key[1] 'v'; rotate to "hQv7Kd2XpLm9TzR4"; high nibble 4 -> 'K'.
  ASSERT_EQ(key(), "Qv7Kd2XpLm9TzR4h");
  EXPECT_EQ(TCrypt::DecodePWDEx("vK", key()), "A");
  EXPECT_EQ(keySymbolsOf(TCrypt::EncodePWDEx("A", key(), 0, 5), key()), "vK");
  // The key keeps turning: the second A meets the key rotated twice ("4hQv7Kd2XpLm9TzR").
  EXPECT_EQ(keySymbolsOf(TCrypt::EncodePWDEx("AA", key(), 0, 5), key()), "vKhv");
}

TEST(Crypt, SamePasswordTwiceIsStoredDifferently) {
  std::set<std::string> forms;
  for (int i = 0; i < 10; ++i) forms.insert(TCrypt::EncodePWDEx("same password", key(), 0, 5));
  // Two draws may happen to agree, so the test asks for more than one form among ten, not for ten
  // different ones.
  EXPECT_GT(forms.size(), 1u);
  for (const auto& f : forms) EXPECT_EQ(TCrypt::DecodePWDEx(f, key()), "same password");
}

TEST(Crypt, EmptyTexts) {
  for (int i = 0; i < 20; ++i) {
    const std::string stored = TCrypt::EncodePWDEx("", key(), 0, 5);
    EXPECT_GE(stored.size(), 1u);
    EXPECT_LE(stored.size(), 5u);
    EXPECT_EQ(keySymbolsOf(stored, key()), "");
    EXPECT_EQ(TCrypt::DecodePWDEx(stored, key()), "");
  }
  EXPECT_EQ(TCrypt::DecodePWDEx("", key()), "");
}

TEST(Crypt, NoiseAnywhereDoesNotChangeTheResult) {
  const std::string stored = TCrypt::EncodePWDEx("password", key(), 0, 5);
  const std::string bare = keySymbolsOf(stored, key());
  EXPECT_EQ(TCrypt::DecodePWDEx(bare, key()), "password");
  std::string noisy;
  for (const char c : bare) noisy += std::string("ab") + c;  // a, b and c are noise for this key
  // Guards the premise of this test: if a, b or c belonged to the key, the added characters would
  // be read as nibbles.
  ASSERT_EQ(key().find_first_of("abc"), std::string::npos);
  EXPECT_EQ(TCrypt::DecodePWDEx(noisy + "cc", key()), "password");
}

TEST(Crypt, ALostKeySymbolGivesTheFailureMarker) {
  const std::string stored = TCrypt::EncodePWDEx("password", key(), 0, 5);
  const auto pos = stored.find_first_of(key());
  ASSERT_NE(pos, std::string::npos);
  // Eight bytes need 16 key symbols. With one erased, 15 are left and the last byte lacks a
  // nibble.
  std::string damaged = stored;
  damaged.erase(pos, 1);
  EXPECT_EQ(TCrypt::DecodePWDEx(damaged, key()), TCrypt::FailureMarker());
  EXPECT_EQ(TCrypt::FailureMarker(), std::string(1, '\x01'));
}

TEST(Crypt, InvalidSecurityStrings) {
  const std::string cases[] = {
      key().substr(0, 15),  // too short
      "Qv7Kd2XpLm9TzR4Q",   // a repeated character
      "Qv7Kd2XpLm9TzR4!",   // a character outside the symbol set
      "",
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(TCrypt::ValidSecurityString(bad));
    // A bad security string raises nothing here: encoding gives an empty text and decoding the
    // failure marker, even for the empty stored text that a valid string decodes to "".
    EXPECT_EQ(TCrypt::EncodePWDEx("password", bad, 0, 5), "");
    EXPECT_EQ(TCrypt::DecodePWDEx("vK", bad), TCrypt::FailureMarker());
    EXPECT_EQ(TCrypt::DecodePWDEx("", bad), TCrypt::FailureMarker());
  }
}

TEST(Crypt, ALongerSecurityStringWorksToo) {
  const std::string longer = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  ASSERT_TRUE(TCrypt::ValidSecurityString(longer));
  const std::string stored = TCrypt::EncodePWDEx("\xc3\xa9t\xc3\xa9", longer, 0, 5);
  EXPECT_EQ(TCrypt::DecodePWDEx(stored, longer), "\xc3\xa9t\xc3\xa9");
  // A symbol beyond the 16th position of the key stands for no nibble: such a form is damaged.
  EXPECT_EQ(TCrypt::DecodePWDEx("ZZ", longer), TCrypt::FailureMarker());
}

TEST(Crypt, BoundsAreNormalised) {
  for (int i = 0; i < 20; ++i) {
    // Swapped bounds behave as (0, 5).
    const std::string swapped = TCrypt::EncodePWDEx("ab", key(), 5, 0);
    EXPECT_GE(swapped.size(), 5u);
    EXPECT_LE(swapped.size(), 25u);
    // A negative lower bound counts as 0; with (0, 1) there is exactly one leading noise character.
    const std::string tight = TCrypt::EncodePWDEx("ab", key(), -4, 1);
    // Two bytes give four key symbols, plus the one leading noise character.
    EXPECT_EQ(tight.size(), 5u);
    EXPECT_EQ(TCrypt::DecodePWDEx(tight, key()), "ab");
  }
  // An upper bound above 100 counts as 100; asking for more noise than there is gives all of it.
  const std::string wide = TCrypt::EncodePWDEx("ab", key(), 100, 1000);
  EXPECT_EQ(TCrypt::DecodePWDEx(wide, key()), "ab");
  // Four key symbols leave five places for noise: in front, between them and at the end. Each
  // place asks for 100 characters but gets the 48 symbols that are not in the key, so the size is
  // 4 + 240 = 244.
  EXPECT_EQ(wide.size(), 4u + 48u * 5u);
}

TEST(MakeRNDString, DrawsWithoutRepetition) {
  EXPECT_EQ(TCrypt::MakeRNDString("abc", 0), "");
  EXPECT_EQ(TCrypt::MakeRNDString("abc", -2), "");
  EXPECT_EQ(TCrypt::MakeRNDString("", 3), "");
  for (int i = 0; i < 50; ++i) {
    const std::string drawn = TCrypt::MakeRNDString(TCrypt::SymbolSet(), 10);
    ASSERT_EQ(drawn.size(), 10u);
    EXPECT_EQ(std::set<char>(drawn.begin(), drawn.end()).size(), 10u) << drawn;
  }
  // Asked for more than there is: every character once.
  std::string all = TCrypt::MakeRNDString("abcdef", 50);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, "abcdef");
}

TEST(MakeRNDString, EveryCharacterCanBeDrawn) {
  std::set<char> seen;
  // Stops as soon as the six characters have turned up; 500 draws make it practically impossible
  // for an even draw to miss one.
  for (int i = 0; i < 500 && seen.size() < 6; ++i) seen.insert(TCrypt::MakeRNDString("abcdef", 1)[0]);
  EXPECT_EQ(seen.size(), 6u);
}

class SecurityFileTest : public ::testing::Test {
 protected:
  // Replaces the whole file. The temporary stream closes at the end of the statement, so the
  // content is on file before the next read.
  void write(const std::string& content) { std::ofstream(hive_.securityFilePath()) << content; }
  testsupport::TempHive hive_;
};

TEST_F(SecurityFileTest, AbsentFileMeansTheBuiltInString) {
  EXPECT_EQ(TCrypt::SecurityString(), key());
  EXPECT_EQ(TCrypt::Unscramble(TCrypt::Scramble("pw")), "pw");
}

TEST_F(SecurityFileTest, TheFileChoosesTheSecurityString) {
  const std::string own = "abcdefghijklmnop";
  // The line end is not part of the security string, as the comparison below shows.
  write(own + "\n");
  EXPECT_EQ(TCrypt::SecurityString(), own);
  const std::string stored = TCrypt::Scramble("pw");
  EXPECT_EQ(TCrypt::DecodePWDEx(stored, own), "pw");
  EXPECT_EQ(TCrypt::Unscramble(stored), "pw");
  // Shows that Scramble really took the string from the file and not the built-in one.
  EXPECT_NE(TCrypt::DecodePWDEx(stored, key()), "pw");
}

TEST_F(SecurityFileTest, AnInvalidFileIsAnErrorNotAFallback) {
  // An empty file counts as invalid too; only an absent file selects the built-in string.
  for (const char* bad : {"", "short\n", "Qv7Kd2XpLm9TzR4Q", "abcdefghijklmno!"}) {
    SCOPED_TRACE(bad);
    write(bad);
    try {
      TCrypt::SecurityString();
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(hive_.securityFilePath()), std::string::npos) << message;
      // Searching for an empty text succeeds at position 0, so the check makes no sense for the
      // empty file.
      if (*bad != '\0') {
        EXPECT_EQ(message.find(bad), std::string::npos) << "the message shows the string";
      }
    }
    EXPECT_THROW(TCrypt::Scramble("pw"), std::runtime_error);
  }
}

TEST_F(SecurityFileTest, AnUnreadableFileIsAnError) {
  std::filesystem::create_directory(hive_.securityFilePath());  // a folder cannot be read as a file
  EXPECT_THROW(TCrypt::SecurityString(), std::runtime_error);
}

}  // namespace

namespace {

// Within a run the file is read once; a file that cannot be used is not kept, and after the run the file
// is read again.
TEST_F(SecurityFileTest, AScopeReadsTheFileOnceAndKeepsNoFailure) {
  const std::string first = "abcdefghijklmnop", second = "ABCDEFGHIJKLMNOP";
  write(first);
  {
    const TCrypt::SecurityScope run;
    EXPECT_EQ(TCrypt::SecurityString(), first);
    write(second);
    { const TCrypt::SecurityScope nested; }
    // The nested scope has ended by now, and its end must not drop the string the outer scope
    // holds.
    EXPECT_EQ(TCrypt::SecurityString(), first);
  }
  EXPECT_EQ(TCrypt::SecurityString(), second);
  {
    const TCrypt::SecurityScope run;
    write("too short");
    EXPECT_THROW(TCrypt::SecurityString(), std::runtime_error);
    write(first);
    // The failed read was not kept, so this one goes to the file again. Its result is kept, which
    // is why the next write has no effect inside the scope.
    EXPECT_EQ(TCrypt::SecurityString(), first);
    write(second);
    EXPECT_EQ(TCrypt::SecurityString(), first);
  }
}

}  // namespace
