// A quick reader of JSON texts for the handlers of json_path.cpp (its tree builder, and nlohmann's own
// handler of a parse with a filter). nlohmann's lexer spends some 60 instructions on every byte of an
// answer (position counting, a copy of every token for its messages); this one takes the text a run at a
// time. It reads what nlohmann's strict parser reads (RFC 8259, a leading UTF-8 byte order mark, nothing
// after the value but white space) and hands the handler the same calls nlohmann's parser would. On
// anything else (a fault of any kind, a number it cannot convert as nlohmann would) it answers false and
// the caller reads the text again with nlohmann's own parser, which then fails with its own message, or
// builds the tree itself.
#pragma once

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_codec.h"

namespace jsonpath::detail {

// Sax: the calls of nlohmann's SAX interface (null, boolean, number_integer, number_unsigned,
// number_float, string, start_object, key, end_object, start_array, end_array); their answers are not
// looked at, the handler must take every value.
template <class Sax>
class QuickReader {
 public:
  QuickReader(std::string_view text, Sax& sax) : text_(text), sax_(sax) {}

  // True when the whole text was read and handed over; false: read it with nlohmann's parser instead.
  // No recursion: the objects and arrays open around the reading point are a stack of their own, so a
  // hostile nesting depth costs a bit per level, not a stack frame.
  bool read() {
    if (!skipByteOrderMark()) return false;
    for (;;) {
      const Step step = readValue();
      if (step == Step::failed) return false;
      if (step == Step::value_due) continue;
      // After a value: a comma and the next one, the end of its object or array, or the end of the text.
      for (;;) {
        skipSpace();
        if (open_.empty()) return at_ == text_.size();
        if (at_ == text_.size()) return false;
        const bool object = open_.back();
        const char c = text_[at_++];
        if (c == ',') {
          if (object && !readKey()) return false;
          break;
        }
        if (c != (object ? '}' : ']')) return false;
        open_.pop_back();
        if (object) {
          sax_.end_object();
        } else {
          sax_.end_array();
        }
      }
    }
  }

 private:
  static constexpr std::size_t kUnknownSize = static_cast<std::size_t>(-1);

  bool skipByteOrderMark() {
    if (text_.empty() || static_cast<unsigned char>(text_[0]) != 0xEF) return true;
    if (text_.substr(0, 3) != "\xEF\xBB\xBF") return false;
    at_ = 3;
    return true;
  }

  void skipSpace() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
      ++at_;
    }
  }

  enum class Step { failed, value_due, value_done };

  // One value. An object or array that is not empty is opened (an object's first key read): its first
  // value is then due.
  Step readValue() {
    skipSpace();
    if (at_ == text_.size()) return Step::failed;
    switch (text_[at_]) {
      case '{':
        ++at_;
        sax_.start_object(kUnknownSize);
        skipSpace();
        if (at_ < text_.size() && text_[at_] == '}') {
          ++at_;
          sax_.end_object();
          return Step::value_done;
        }
        open_.push_back(true);
        return readKey() ? Step::value_due : Step::failed;
      case '[':
        ++at_;
        sax_.start_array(kUnknownSize);
        skipSpace();
        if (at_ < text_.size() && text_[at_] == ']') {
          ++at_;
          sax_.end_array();
          return Step::value_done;
        }
        open_.push_back(false);
        return Step::value_due;
      case '"': {
        std::string value;
        if (!readString(value)) return Step::failed;
        sax_.string(value);
        return Step::value_done;
      }
      case 't':
        if (!readWord("true")) return Step::failed;
        sax_.boolean(true);
        return Step::value_done;
      case 'f':
        if (!readWord("false")) return Step::failed;
        sax_.boolean(false);
        return Step::value_done;
      case 'n':
        if (!readWord("null")) return Step::failed;
        sax_.null();
        return Step::value_done;
      default:
        return readNumber() ? Step::value_done : Step::failed;
    }
  }

  bool readKey() {
    skipSpace();
    if (at_ == text_.size() || text_[at_] != '"') return false;
    std::string name;
    if (!readString(name)) return false;
    sax_.key(name);
    skipSpace();
    if (at_ == text_.size() || text_[at_] != ':') return false;
    ++at_;
    return true;
  }

  bool readWord(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  bool digitAt(std::size_t i) const { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; }

  void skipDigits() {
    while (digitAt(at_)) ++at_;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, converted as nlohmann converts it: a whole number
  // to a signed (with a minus) or unsigned 64-bit integer when it fits, everything else to a double.
  bool readNumber() {
    const std::size_t start = at_;
    const bool negative = text_[at_] == '-';
    if (negative) ++at_;
    if (!digitAt(at_)) return false;
    if (text_[at_++] != '0') skipDigits();
    bool whole = true;
    if (at_ < text_.size() && text_[at_] == '.') {
      whole = false;
      if (!digitAt(++at_)) return false;
      skipDigits();
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      whole = false;
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digitAt(at_)) return false;
      skipDigits();
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    if (whole && negative) {
      int64_t value = 0;
      if (const auto [end, ec] = std::from_chars(first, last, value); ec == std::errc() && end == last) {
        sax_.number_integer(value);
        return true;
      }
    } else if (whole) {
      uint64_t value = 0;
      if (const auto [end, ec] = std::from_chars(first, last, value); ec == std::errc() && end == last) {
        sax_.number_unsigned(value);
        return true;
      }
    }
    // A fraction, an exponent, or a whole number beyond 64 bits. Both conversions round correctly, so
    // from_chars gives what strtod gives; beyond the range of a double nlohmann's parser has its say.
    double value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || !std::isfinite(value)) return false;
    sax_.number_float(value, std::string(first, last));
    return true;
  }

  // A string, at its opening quote: the runs of plain characters are copied whole.
  bool readString(std::string& out) {
    const char* const begin = text_.data();
    const char* const end = begin + text_.size();
    const char* at = begin + at_ + 1;
    for (;;) {
      const char* run = at;
      while (at != end && kPlain[static_cast<unsigned char>(*at)]) ++at;
      out.append(run, static_cast<std::size_t>(at - run));
      if (at == end) return false;
      const auto c = static_cast<unsigned char>(*at);
      at_ = static_cast<std::size_t>(at - begin);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        if (!readEscape(out)) return false;
      } else if (c < 0x20) {
        return false;  // a control character must be escaped
      } else {
        const std::size_t n = textcodec::utf8SequenceLength(text_, at_);
        if (n == 0) return false;
        out.append(text_, at_, n);
        at_ += n;
      }
      at = begin + at_;
    }
  }

  // The bytes a string holds as they are: printable ASCII but the quote and the backslash.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return plain;
  }();

  bool readHex4(unsigned& value) {
    if (text_.size() - at_ < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      unsigned digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
      value = value * 16 + digit;
    }
    return true;
  }

  // An escape, at its backslash; a \u escape of a high surrogate must be followed by one of a low one.
  bool readEscape(std::string& out) {
    if (++at_ == text_.size()) return false;
    const char c = text_[at_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    unsigned code = 0;
    if (!readHex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      unsigned low = 0;
      if (text_.substr(at_, 2) != "\\u") return false;
      at_ += 2;
      if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, code);
    return true;
  }

  static void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  Sax& sax_;
  std::vector<bool> open_;  // the objects (true) and arrays (false) open around the reading point
};

}  // namespace jsonpath::detail
