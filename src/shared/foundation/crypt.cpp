/*
 * Turns text into a reversible scrambled form and back, keyed by a security string of distinct
 * symbols. Encoding writes each byte as two key symbols, one per nibble, rotates the key after
 * each symbol, and scatters symbols that are not in the key around them. Decoding drops those,
 * then repeats the same rotations to find the nibbles again. Scramble and Unscramble take the key
 * from SecurityString, which reads a file or falls back to a built-in default, and keeps the
 * result while a SecurityScope is open.
 */
#include "shared/foundation/crypt.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>

namespace {

// A nibble indexes the first 16 key positions, so a shorter key would leave some values without a
// symbol.
constexpr size_t kMinSecurityLength = 16;
constexpr const char* kDefaultSecurityFile = "/etc/bs2_quendra/security-string";

// The program's general pseudo-random generator; a uniformly drawn integer from 0 to n - 1, 0 when n <= 0.
int randomBelow(int n) {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}()};
  if (n <= 0) return 0;
  std::lock_guard guard(mutex);
  return static_cast<int>(std::uniform_int_distribution<int64_t>(0, n - 1)(generator));
}

bool validSecurityString(const std::string& s) {
  if (s.size() < kMinSecurityLength) return false;
  const std::string& symbols = TCrypt::SymbolSet();
  for (size_t i = 0; i < s.size(); ++i) {
    if (symbols.find(s[i]) == std::string::npos) return false;
    // Decoding recovers a nibble from a symbol's position in the key, so a repeated symbol would
    // be ambiguous.
    if (s.find(s[i], i + 1) != std::string::npos) return false;
  }
  return true;
}

// Moves the last character to the front.
void rotate(std::string& key) {
  std::rotate(key.rbegin(), key.rbegin() + 1, key.rend());
}

// The symbols absent from the key, which is how decoding tells them from data. A key that uses all
// 64 leaves none, and the encoded text then has no filler.
std::string noiseSet(const std::string& security) {
  std::string noise;
  for (const char c : TCrypt::SymbolSet())
    if (security.find(c) == std::string::npos) noise += c;
  return noise;
}

// The whole file, or nullopt when it does not exist; throws when it exists but cannot be read.
std::optional<std::string> readSecurityFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file selects the default; one that exists but cannot be opened, say for lack
    // of permission, raises instead of silently changing the key.
    if (errno == ENOENT) return std::nullopt;
    throw std::runtime_error("Cannot read the security string file " + path + ": " + std::strerror(errno));
  }
  std::string content;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may change errno.
      const int error = errno;
      ::close(fd);
      throw std::runtime_error("Cannot read the security string file " + path + ": " + std::strerror(error));
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

std::string trimmed(const std::string& s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && blank(s[begin])) ++begin;
  while (end > begin && blank(s[end - 1])) --end;
  return s.substr(begin, end - begin);
}

}  // namespace

const std::string& TCrypt::FailureMarker() {
  static const std::string marker(1, '\x01');
  return marker;
}

const std::string& TCrypt::SymbolSet() {
  static const std::string symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  return symbols;
}

const std::string& TCrypt::DefaultSecurityString() {
  static const std::string security = "Qv7Kd2XpLm9TzR4h";
  return security;
}

bool TCrypt::ValidSecurityString(const std::string& SecurityString) {
  return validSecurityString(SecurityString);
}

namespace {

// The security string kept by the open SecurityScopes.
struct KeptSecurity {
  std::mutex mutex;
  int scopes = 0;
  std::optional<std::string> text;
};

KeptSecurity& keptSecurity() {
  static KeptSecurity kept;
  return kept;
}

std::string readSecurityString();

}  // namespace

TCrypt::SecurityScope::SecurityScope() {
  KeptSecurity& kept = keptSecurity();
  std::lock_guard guard(kept.mutex);
  ++kept.scopes;
}

TCrypt::SecurityScope::~SecurityScope() {
  KeptSecurity& kept = keptSecurity();
  std::lock_guard guard(kept.mutex);
  if (--kept.scopes == 0) kept.text.reset();
}

std::string TCrypt::SecurityString() {
  KeptSecurity& kept = keptSecurity();
  std::lock_guard guard(kept.mutex);
  if (kept.text) return *kept.text;
  // A throw here leaves kept.text empty, so the next call tries the file again. The lock stays
  // held during the read, so threads that arrive together within a scope cause one successful
  // read.
  std::string security = readSecurityString();
  if (kept.scopes > 0) kept.text = security;
  return security;
}

namespace {

std::string readSecurityString() {
  const char* env = std::getenv("BS2_QUENDRA_SECURITY_FILE");
  const std::string path = env != nullptr && *env != '\0' ? env : kDefaultSecurityFile;
  const auto content = readSecurityFile(path);
  if (!content) return TCrypt::DefaultSecurityString();
  // A newline at the end of the file is not in the symbol set and would otherwise make the string
  // invalid.
  const std::string security = trimmed(*content);
  if (!validSecurityString(security))
    throw std::runtime_error("The security string in " + path + " is not valid: it needs at least " +
                             std::to_string(kMinSecurityLength) + " distinct characters of the symbol set");
  return security;
}

}  // namespace

// Draws without replacement: each picked position is erased, so the result is shorter than Count
// when Chars runs out. A zero or negative Count gives an empty string.
std::string TCrypt::MakeRNDString(std::string Chars, int Count) {
  std::string out;
  for (int i = 0; i < Count && !Chars.empty(); ++i) {
    const auto pos = static_cast<size_t>(randomBelow(static_cast<int>(Chars.size())));
    out += Chars[pos];
    Chars.erase(pos, 1);
  }
  return out;
}

// Works on the bytes of the text (UTF-8), two key symbols per byte: low nibble, then high nibble.
std::string TCrypt::EncodePWDEx(const std::string& Data, const std::string& SecurityString, int MinV,
                                int MaxV) {
  if (MaxV < MinV) std::swap(MinV, MaxV);
  MinV = std::max(MinV, 0);
  MaxV = std::min(MaxV, 100);
  if (!validSecurityString(SecurityString)) return "";
  const std::string noise = noiseSet(SecurityString);

  std::string key = SecurityString;
  std::string symbols;
  symbols.reserve(Data.size() * 2);
  for (const char c : Data) {
    const auto code = static_cast<unsigned char>(c);
    // For 'A' (0x41) the low nibble 1 gives key[1]; after the rotation the high nibble 4 gives
    // key[4], which was key[3] before it.
    symbols += key[code & 15];
    rotate(key);
    symbols += key[code >> 4];
    rotate(key);
  }

  // MaxV itself is not drawn: with 0 and 5, and enough noise symbols, the text opens with 1 to 5
  // of them and each data symbol is followed by 0 to 4.
  std::string out = MakeRNDString(noise, randomBelow(MaxV - MinV) + MinV + 1);
  for (const char symbol : symbols) {
    out += symbol;
    out += MakeRNDString(noise, randomBelow(MaxV - MinV) + MinV);
  }
  return out;
}

std::string TCrypt::DecodePWDEx(const std::string& Data, const std::string& SecurityString) {
  if (!validSecurityString(SecurityString)) return FailureMarker();
  std::string kept;
  for (const char c : Data)
    if (SecurityString.find(c) != std::string::npos) kept += c;
  // Each byte takes two symbols, so an odd count cannot come from a whole text encoded with this
  // key.
  if (kept.size() % 2 != 0) return FailureMarker();

  std::string key = SecurityString;
  std::string out;
  out.reserve(kept.size() / 2);
  // The rotations must match the encoder's one for one. For the 'A' traced there, positions 1 and
  // 4 give 1 + 16 * 4 = 65.
  for (size_t i = 0; i < kept.size(); i += 2) {
    const size_t lo = key.find(kept[i]);
    rotate(key);
    const size_t hi = key.find(kept[i + 1]);
    rotate(key);
    // A nibble is below 16: a symbol further back in a longer key is not a stored form of ours.
    if (lo > 15 || hi > 15) return FailureMarker();
    out += static_cast<char>(lo + 16 * hi);
  }
  return out;
}

std::string TCrypt::Scramble(const std::string& clear) {
  return EncodePWDEx(clear, SecurityString(), 0, 5);
}

std::string TCrypt::Unscramble(const std::string& stored) {
  return DecodePWDEx(stored, SecurityString());
}
