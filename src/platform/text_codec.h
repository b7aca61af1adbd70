// Base64 of UTF-8 text, URL encoding and decoding, control characters made visible, HTML escaping.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace textcodec {

std::string base64Encode(std::string_view bytes);
// Throws std::runtime_error on a character outside the Base64 alphabet or bad padding.
std::string base64Decode(std::string_view text);
// Decodes %XX escapes and "+" as space; throws std::runtime_error on a bad escape.
std::string urlDecode(std::string_view text);
// Percent-encodes every byte but the unreserved ones (A-Z a-z 0-9 - . _ ~), for a value placed in one
// segment of an address or in one query value: "/", "?", "&" and "#" inside it cannot change the request.
std::string urlEncodeComponent(std::string_view text);
// Outside text as it may stand inside one log line or message: carriage return, line feed and tab become
// "\r", "\n" and "\t", every other control character (and DEL) "\xHH"; everything else is kept.
std::string visibleControls(std::string_view text);
// Text placed in HTML content (an e-mail body): "&", "<" and ">" become "&amp;", "&lt;" and "&gt;".
std::string htmlEscape(std::string_view text);
// The length of the well-formed UTF-8 sequence starting at text[i] (a byte of 0x80 or above), 0 when the
// bytes there are not one (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short).
size_t utf8SequenceLength(std::string_view text, size_t i);
// The offset of the first byte that is not part of well-formed UTF-8; npos when the text is all UTF-8.
size_t firstInvalidUtf8(std::string_view text);
// An answer (or any outside text) as it may be quoted in a failure message or a log line, on one line
// (control characters made visible): whole when it has at most `keep` bytes,
// otherwise its first bytes (never a broken UTF-8 sequence) + "... (N bytes)".
std::string excerpt(std::string_view answer, size_t keep = 300);

}  // namespace textcodec
