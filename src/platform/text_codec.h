// Base64 of UTF-8 text, URL encoding and decoding, control characters made visible, HTML escaping.
#pragma once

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

}  // namespace textcodec
