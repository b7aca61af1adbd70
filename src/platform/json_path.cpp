#include "platform/json_path.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/text_codec.h"

namespace jsonpath {

namespace {

// nlohmann's parse messages end with the last token read ("; last read: '...'"), which may be a
// fragment of a token or password in an answer: keep only the position and the kind of fault.
std::string parseMessage(const nlohmann::json::parse_error& e) {
  std::string message = e.what();
  const auto bracket = message.find("] ");
  if (bracket != std::string::npos) message = message.substr(bracket + 2);
  const auto last_read = message.find("; last read");
  if (last_read != std::string::npos) message = message.substr(0, last_read);
  return "Invalid JSON: " + message;
}

// One step of a path: a member name, followed by any number of "[index]" suffixes.
const Json* step(const Json* node, std::string_view part) {
  const auto bracket = part.find('[');
  const std::string_view member = part.substr(0, bracket);
  if (!member.empty()) {
    if (!node->is_object()) return nullptr;
    const auto it = node->find(std::string(member));
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  std::string_view rest = bracket == std::string_view::npos ? std::string_view{} : part.substr(bracket);
  while (!rest.empty()) {
    const auto close = rest.find(']');
    if (rest.front() != '[' || close == std::string_view::npos) return nullptr;
    size_t index = 0;
    const auto digits = rest.substr(1, close - 1);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return nullptr;
    if (!node->is_array() || index >= node->size()) return nullptr;
    node = &(*node)[index];
    rest = rest.substr(close + 1);
  }
  return node;
}

// U+FFFD, which stands for bytes that are not UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Builds the same tree as nlohmann's own parser (a repeated member name keeps its first place and takes
// the last value), bottom-up: the members of an object are gathered first and its map is then filled in
// one go. nlohmann's parser adds each member to the map as it is read, and each time the map grows its
// vector copies every member read so far (its keys are const, so nothing can be moved), whole subtrees
// included.
class TreeBuilder {
 public:
  Json result;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return put(Json(value)); }
  bool string(std::string& value) { return put(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) {
    frames_.emplace_back().object = true;
    return true;
  }
  bool key(std::string& name) {
    frames_.back().key = std::move(name);
    return true;
  }
  bool end_object() { return put(popFrame().intoObject()); }
  bool start_array(std::size_t) {
    frames_.emplace_back().object = false;
    return true;
  }
  bool end_array() { return put(Json(std::move(popFrame().elements))); }

  // The parser's own exception, of its own type, as nlohmann's parser throws it.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

 private:
  struct Frame {
    bool object = false;
    std::string key;                                    // the member being read
    std::vector<std::pair<std::string, Json>> members;  // an object's members in their order
    Json::array_t elements;                             // an array's elements

    Json intoObject() {
      Json value(Json::value_t::object);
      auto& map = value.get_ref<Json::object_t&>();
      map.reserve(members.size());
      for (auto& [name, member] : members) {
        auto same = std::find_if(map.begin(), map.end(), [&](const auto& m) { return m.first == name; });
        if (same != map.end()) {
          same->second = std::move(member);
        } else {
          map.Container::emplace_back(std::move(name), std::move(member));
        }
      }
      return value;
    }
  };

  Frame popFrame() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    return frame;
  }

  bool put(Json&& value) {
    if (frames_.empty()) {
      result = std::move(value);
    } else if (Frame& top = frames_.back(); top.object) {
      top.members.emplace_back(std::move(top.key), std::move(value));
    } else {
      top.elements.push_back(std::move(value));
    }
    return true;
  }

  std::vector<Frame> frames_;
};

// Throws what nlohmann's parser throws (parse_error, or out_of_range for a number too large).
Json buildTree(std::string_view text) {
  TreeBuilder builder;
  Json::sax_parse(text.begin(), text.end(), &builder);
  return std::move(builder.result);
}

}  // namespace

Json parse(std::string_view text) {
  return parse(text, nullptr);
}

Json parse(std::string_view text, const Json::parser_callback_t& filter) {
  try {
    if (!filter) return buildTree(text);
    return Json::parse(text.begin(), text.end(), filter);
  } catch (const nlohmann::json::parse_error& e) {
    throw std::runtime_error(parseMessage(e));
  }
}

Json tryParse(std::string_view text) {
  try {
    return buildTree(text);
  } catch (const nlohmann::json::exception&) {
    return Json(Json::value_t::discarded);
  }
}

const Json* find(const Json& root, std::string_view dotted_path) {
  const Json* node = &root;
  if (dotted_path.empty()) return node;
  size_t start = 0;
  while (node != nullptr) {
    const auto dot = dotted_path.find('.', start);
    const auto part =
        dotted_path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return nullptr;
    node = step(node, part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return node;
}

bool has(const Json& root, std::string_view dotted_path) {
  return find(root, dotted_path) != nullptr;
}

std::string text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get_ref<const std::string&>();
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
      return std::to_string(value.get<Json::number_integer_t>());
    case Json::value_t::number_unsigned:
      return std::to_string(value.get<Json::number_unsigned_t>());
    default:
      return dump(value);  // objects, arrays and decimal numbers as the library writes them
  }
}

std::string getText(const Json& root, std::string_view dotted_path) {
  const Json* node = find(root, dotted_path);
  if (node == nullptr) throw std::runtime_error("JSON member \"" + std::string(dotted_path) + "\" not found");
  return text(*node);
}

std::string getTextOr(const Json& root, std::string_view dotted_path, std::string_view fallback) {
  const Json* node = find(root, dotted_path);
  return node == nullptr ? std::string(fallback) : text(*node);
}

int32_t getInt(const Json& root, std::string_view dotted_path) {
  const Json* node = find(root, dotted_path);
  const std::string path(dotted_path);
  if (node == nullptr) throw std::runtime_error("JSON member \"" + path + "\" not found");
  if (node->is_number_integer()) {
    if (node->is_number_unsigned()) {
      const auto v = node->get<uint64_t>();
      if (v <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return static_cast<int32_t>(v);
    } else {
      const auto v = node->get<int64_t>();
      if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        return static_cast<int32_t>(v);
    }
    throw std::runtime_error("JSON member \"" + path + "\" is out of the integer range");
  }
  if (node->is_string()) return toInt(node->get<std::string>());
  throw std::runtime_error("JSON member \"" + path + "\" is not an integer");
}

int32_t toInt(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const bool sign_only = digits.empty() || (digits.size() == 1 && digits.front() == '-');
  const bool double_sign = text.size() > digits.size() && !digits.empty() && digits.front() == '-';
  if (sign_only || double_sign || ec != std::errc() || end != digits.data() + digits.size())
    throw std::runtime_error("'" + std::string(text) + "' is not a valid integer value");
  return value;
}

bool toBool(std::string_view text) {
  std::string lower(text);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "true") return true;
  if (lower == "false") return false;
  try {
    return toInt(text) != 0;
  } catch (const std::runtime_error&) {
    throw std::runtime_error("'" + std::string(text) + "' is not a valid boolean value");
  }
}

// Texts that are not valid UTF-8 are dumped with U+FFFD in place of the bad bytes instead of throwing.
std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dumpIndented(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string jsonEscape(std::string_view value) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size();) {
    const char c = value[i];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      const size_t n = textcodec::utf8SequenceLength(value, i);
      if (n == 0) {
        out += kReplacement;
        ++i;
      } else {
        out.append(value.substr(i, n));
        i += n;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += hex[u >> 4];
          out += hex[u & 15];
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace jsonpath
