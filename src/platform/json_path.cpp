#include "platform/json_path.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/json_quick_reader.h"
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
    // The object's own walk, without a key string made for the lookup (the first member of the name).
    const auto& members = node->get_ref<const Json::object_t&>();
    const auto it =
        std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == member; });
    if (it == members.end()) return nullptr;
    node = &it->second;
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
// included. The members and elements being gathered wait on two stacks shared by every open object and
// array, so that an object costs no vector of its own besides its map.
class TreeBuilder {
 public:
  Json result;

  // The stacks are the thread's, kept from one document to the next, so that a document costs no blocks
  // of its own for them; stacks grown beyond a few hundred entries are given back after their document.
  TreeBuilder() : frames_(t_stacks.frames), members_(t_stacks.members), elements_(t_stacks.elements) {
    clearStacks();
  }
  ~TreeBuilder() {
    clearStacks();
    if (frames_.capacity() > kKeptEntries) frames_.shrink_to_fit();
    if (members_.capacity() > kKeptEntries) members_.shrink_to_fit();
    if (elements_.capacity() > kKeptEntries) elements_.shrink_to_fit();
  }
  TreeBuilder(const TreeBuilder&) = delete;
  TreeBuilder& operator=(const TreeBuilder&) = delete;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string&) { return put(Json(value)); }
  bool string(std::string& value) { return put(Json(std::move(value))); }
  bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) {
    frames_.push_back({true, members_.size()});
    return true;
  }
  // The member waits on the stack with a null value until its value is read.
  bool key(std::string& name) {
    members_.emplace_back(std::move(name), nullptr);
    return true;
  }
  bool end_object() {
    const size_t start = frames_.back().start;
    frames_.pop_back();
    Json value(Json::value_t::object);
    auto& map = value.get_ref<Json::object_t&>();
    map.reserve(members_.size() - start);
    for (auto member = members_.begin() + static_cast<std::ptrdiff_t>(start); member != members_.end();
         ++member) {
      const std::string& name = member->first;
      auto same = std::find_if(map.begin(), map.end(), [&](const auto& m) { return m.first == name; });
      if (same != map.end()) {
        same->second = std::move(member->second);
      } else {
        map.Container::emplace_back(std::move(member->first), std::move(member->second));
      }
    }
    members_.resize(start);
    return put(std::move(value));
  }
  bool start_array(std::size_t) {
    frames_.push_back({false, elements_.size()});
    return true;
  }
  bool end_array() {
    const size_t start = frames_.back().start;
    frames_.pop_back();
    const auto first = elements_.begin() + static_cast<std::ptrdiff_t>(start);
    Json value(Json::array_t(std::make_move_iterator(first), std::make_move_iterator(elements_.end())));
    elements_.resize(start);
    return put(std::move(value));
  }

  // The parser's own exception, of its own type, as nlohmann's parser throws it.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& e) {
    throw e;
  }

 private:
  struct Frame {
    bool object = false;
    size_t start = 0;  // where its members (or elements) begin on their stack
  };

  bool put(Json&& value) {
    if (frames_.empty()) {
      result = std::move(value);
    } else if (frames_.back().object) {
      members_.back().second = std::move(value);
    } else {
      elements_.push_back(std::move(value));
    }
    return true;
  }

  void clearStacks() {
    frames_.clear();
    members_.clear();
    elements_.clear();
  }

  static constexpr size_t kKeptEntries = 256;
  struct Stacks {
    std::vector<Frame> frames;
    std::vector<std::pair<std::string, Json>> members;  // of the open objects, the innermost last
    Json::array_t elements;                             // of the open arrays, the innermost last
  };
  static thread_local Stacks t_stacks;

  std::vector<Frame>& frames_;
  std::vector<std::pair<std::string, Json>>& members_;
  Json::array_t& elements_;
};

thread_local TreeBuilder::Stacks TreeBuilder::t_stacks;

// Throws what nlohmann's parser throws (parse_error, or out_of_range for a number too large). The quick
// reader takes the texts it can; nlohmann's parser reads the rest afresh, faults and their messages
// included.
Json buildTree(std::string_view text) {
  if (TreeBuilder quick; detail::QuickReader(text, quick).read()) return std::move(quick.result);
  TreeBuilder builder;
  Json::sax_parse(text.begin(), text.end(), &builder);
  return std::move(builder.result);
}

// Takes every call of the quick reader and keeps nothing: tells whether the quick reader reads a text.
struct Check {
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }
};

// The tree of nlohmann's parser with a filter: its own handler of the calls builds it and calls the
// filter, so the filter sees what it would see (the same events at the same depths) and leaves out the
// same values. The quick reader feeds the handler the texts it reads whole; it first reads a text through
// without the handler, so that a filter with a state of its own is called in one reading only. The other
// texts go to nlohmann's parser, faults and their messages included.
Json filteredTree(std::string_view text, const Json::parser_callback_t& filter) {
  if (Check check; detail::QuickReader(text, check).read()) {
    Json result;
    nlohmann::detail::json_sax_dom_callback_parser<Json> handler(result, filter, true);
    // The reader's way through a text does not depend on its handler: the second reading takes it too.
    detail::QuickReader(text, handler).read();
    // As nlohmann's parser: a whole text the filter left out reads as null.
    if (result.is_discarded()) result = nullptr;
    return result;
  }
  return Json::parse(text.begin(), text.end(), filter);
}

}  // namespace

Json parse(std::string_view text) {
  return parse(text, nullptr);
}

Json parse(std::string_view text, const Json::parser_callback_t& filter) {
  try {
    if (!filter) return buildTree(text);
    return filteredTree(text, filter);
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
