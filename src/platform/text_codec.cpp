/*
 * Converts text between raw bytes and the forms used in transport, HTML and log lines, and checks
 * UTF-8. The functions keep no state beyond a constant lookup table and work byte by byte,
 * independent of the locale. The decoders throw on malformed input, while the escaping functions
 * accept any bytes. excerpt builds on visibleControls, and firstInvalidUtf8 steps through the text
 * with utf8SequenceLength.
 */
#include "platform/text_codec.h"

#include <array>
#include <stdexcept>

namespace textcodec {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each Base64 character, -1 for the others.
const std::array<int, 256>& decodeTable() {
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    return t;
  }();
  return table;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes are left, placed at the top of the 24 bits with zeros below. "Ma" gives the
    // indices 19, 22 and 4, so "TWE" and one "=".
    uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Line breaks and blanks (as in MIME-wrapped Base64) are skipped; the padding may be left out.
std::string base64Decode(std::string_view text) {
  const auto& table = decodeTable();
  std::string out;
  out.reserve(text.size() / 4 * 3);
  // Only the lowest `bits` bits of acc are still to be written; older ones shift out of the top
  // harmlessly. For "TWE=", T and W make 12 bits: the upper 8 are "M" and 4 stay. E brings them to
  // 10, giving "a" with 2 left over.
  uint32_t acc = 0;
  int bits = 0;
  size_t symbols = 0;
  size_t padding = 0;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (isSpace(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = table[static_cast<unsigned char>(c)];
    if (v < 0)
      throw std::runtime_error("Invalid Base64 text: bad character at position " + std::to_string(pos));
    if (padding > 0) throw std::runtime_error("Invalid Base64 text: data after the padding");
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    ++symbols;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // A single left-over symbol holds 6 bits, too few for a byte, so it is refused with or without
  // padding. When padding is present it must fill the last group exactly: "TWE=" passes (3 + 1),
  // "TWE==" does not, nor does "=" after a full group.
  const size_t rest = symbols % 4;
  const bool padding_ok = padding == 0 ? rest != 1 : (rest != 0 && rest != 1 && rest + padding == 4);
  if (!padding_ok) throw std::runtime_error("Invalid Base64 text: bad length or padding");
  return out;
}

std::string urlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // An escape cut off by the end of the text counts as a bad digit, so "%2" throws. "%2F"
      // gives 2 * 16 + 15 = 47, a slash.
      const int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
      if (hi < 0 || lo < 0)
        throw std::runtime_error("Invalid URL encoding: bad escape at position " + std::to_string(i));
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string urlEncodeComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string visibleControls(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  size_t plain = 0;  // start of the run of ordinary bytes not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up count as ordinary, so UTF-8 letters pass unchanged.
    if (u >= 0x20 && u != 0x7F) continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    if (u == '\r') {
      out += "\\r";
    } else if (u == '\n') {
      out += "\\n";
    } else if (u == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  out.append(text.substr(plain));
  return out;
}

// Quotes are left alone, so the result suits element text but not an attribute value.
std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

size_t utf8SequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  // The index must lie inside the text. An ASCII lead also ends in 0, so callers handle those
  // bytes themselves.
  const unsigned char lead = byte(i);
  size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    // The narrowed ranges shut out overlong forms (after E0 and F0), surrogates (after ED) and
    // values above U+10FFFF (after F4).
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // This check must come before the following bytes are read.
  if (i + n > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  return n;
}

size_t firstInvalidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = utf8SequenceLength(text, i);
    if (n == 0) return i;
    i += n;
  }
  return std::string_view::npos;
}

std::string excerpt(std::string_view answer, size_t keep) {
  if (answer.size() <= keep) return visibleControls(answer);
  // If answer[cut] is a continuation byte, its sequence began earlier and has to go as a whole:
  // with keep 300 and a two-byte letter at offsets 299 and 300, the cut moves to 299. The byte
  // count added at the end is that of the full answer.
  size_t cut = keep;
  // Back to the start of a UTF-8 sequence (at most 3 continuation bytes).
  for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(answer[cut]) & 0xC0) == 0x80; ++i) --cut;
  return visibleControls(answer.substr(0, cut)) + "... (" + std::to_string(answer.size()) + " bytes)";
}

}  // namespace textcodec
